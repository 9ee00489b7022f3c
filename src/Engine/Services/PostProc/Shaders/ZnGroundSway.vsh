// Swaying ground cover: as the still form, with the corners above the quad's foot (v below 1)
// moved along x and y by "znAfs".x x "znAfs".y x (1 - v) x cos(a), a = "znAfs".w (the phase) +
// 0.001 x (x + y) of the instance's place (texture coordinate 2). The cosine is its series in a
// reduced to -pi..pi: "znConst3".x = 1 / 2pi, "znConst1" = (2pi, -pi, 1, -0.5), "znConst2" the
// coefficients of a^10 .. a^4.
vs_1_1
//: const c0 4 grWorldViewProj
//: const c4 3 grWorldView
//: const c7 2 grTexTrans0
//: const c9 grModelColor
//: const c10 lightAmbient
//: const c11 lightDiffusePlusAmbient
//: const c12 znAfs
//: const c13 znConst1
//: const c14 znConst2
//: const c15 znConst3
dcl_position v0
dcl_texcoord0 v2
dcl_texcoord2 v3
def c16, 0.5, 1.0, 0.0, 0.0
add r0.x, v3.x, v3.y
mul r0.x, r0.x, c15.z
add r0.x, r0.x, c12.w
mul r0.x, r0.x, c15.x
add r0.x, r0.x, -c13.w
frc r1.y, r0.x
mul r0.x, r1.y, c13.x
add r0.x, r0.x, c13.y
mul r0.y, r0.x, r0.x
mov r1.x, c14.x
mad r1.x, r1.x, r0.y, c14.y
mad r1.x, r1.x, r0.y, c14.z
mad r1.x, r1.x, r0.y, c14.w
mad r1.x, r1.x, r0.y, c13.w
mad r1.x, r1.x, r0.y, c13.z
add r2.x, c16.y, -v2.y
mul r2.x, r2.x, c12.x
mul r2.x, r2.x, c12.y
mul r2.x, r2.x, r1.x
add r3.xy, v0, r2.x
mov r3.zw, v0
m4x4 oPos, r3, c0
m4x3 r0.xyz, r3, c4
mov r0.w, c16.y
dp4 oT1.x, r0, c7
dp4 oT1.y, r0, c8
mov oT0.xy, v2
mov r1, c10
add r1, r1, c11
mul r1, r1, c16.x
mul oD0.xyz, r1, c9
mov oD0.w, c9.w
