// The program form of the swaying ground cover (devices that take program materials): the sway
// of ZnGroundSway.vsh on the registers of the cluster's 17 constants: "grConstColor" the colour
// and fade, the lights, "znAfs", "znConst3", "znConst1", "znConst2", "grZhot", the rows of
// "grViewProj", "grWorldView" and "grTexTrans0" (the model's world transform is the identity).
vs_1_1
//: const c0 grConstColor
//: const c1 lightAmbient
//: const c2 lightDiffusePlusAmbient
//: const c3 znAfs
//: const c4 znConst3
//: const c5 znConst1
//: const c6 znConst2
//: const c7 grZhot
//: const c8 grViewProjT0
//: const c9 grViewProjT1
//: const c10 grViewProjT2
//: const c11 grViewProjT3
//: const c12 grWorldViewT0
//: const c13 grWorldViewT1
//: const c14 grWorldViewT2
//: const c15 grTexTrans0T0
//: const c16 grTexTrans0T1
dcl_position v0
dcl_texcoord0 v2
dcl_texcoord2 v3
def c17, 0.5, 1.0, 0.0, 0.0
add r0.x, v3.x, v3.y
mul r0.x, r0.x, c4.z
add r0.x, r0.x, c3.w
mul r0.x, r0.x, c4.x
add r0.x, r0.x, -c5.w
frc r1.y, r0.x
mul r0.x, r1.y, c5.x
add r0.x, r0.x, c5.y
mul r0.y, r0.x, r0.x
mov r1.x, c6.x
mad r1.x, r1.x, r0.y, c6.y
mad r1.x, r1.x, r0.y, c6.z
mad r1.x, r1.x, r0.y, c6.w
mad r1.x, r1.x, r0.y, c5.w
mad r1.x, r1.x, r0.y, c5.z
add r2.x, c17.y, -v2.y
mul r2.x, r2.x, c3.x
mul r2.x, r2.x, c3.y
mul r2.x, r2.x, r1.x
add r3.xy, v0, r2.x
mov r3.zw, v0
dp4 oPos.x, r3, c8
dp4 oPos.y, r3, c9
dp4 oPos.z, r3, c10
dp4 oPos.w, r3, c11
dp4 r0.x, r3, c12
dp4 r0.y, r3, c13
dp4 r0.z, r3, c14
mov r0.w, c17.y
dp4 oT1.x, r0, c15
dp4 oT1.y, r0, c16
mov oT0.xy, v2
mov r1, c1
add r1, r1, c2
mul r1, r1, c17.x
mul oD0.xyz, r1, c0
mov oD0.w, c0.w
