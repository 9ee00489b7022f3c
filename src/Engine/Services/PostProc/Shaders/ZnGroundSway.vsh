// Swaying ground cover: as the still form, with the corners above the quad's foot (v below 1)
// moved along x and y by "znAfs".x x "znAfs".y x (1 - v) x cos(a), a = "znAfs".w (the phase) +
// 0.001 x (x + y) of the instance's place (texture coordinate 2). The cosine is its series in a
// reduced to -pi..pi, with the values of the program form's "znConst1" - "znConst3" held here
// (c14 = (2pi, -pi, 1, -0.5), c15 the coefficients of a^10 .. a^4, c16.x = 1 / 2pi).
vs_1_1
//: const c0 4 grWorldViewProj
//: const c4 3 grWorldView
//: const c7 3 grTexTrans0
//: const c10 grModelColor
//: const c11 lightAmbient
//: const c12 lightDiffusePlusAmbient
//: const c13 znAfs
dcl_position v0
dcl_texcoord0 v2
dcl_texcoord2 v3
def c14, 6.2831855, -3.1415927, 1.0, -0.5
def c15, -2.5239851e-07, 2.4760900e-05, -0.0013888397, 0.041666642
def c16, 0.15915494, 0.25, 0.001, 0.0
def c17, 0.5, 1.0, 0.0, 0.0
add r0.x, v3.x, v3.y
mul r0.x, r0.x, c16.z
add r0.x, r0.x, c13.w
mul r0.x, r0.x, c16.x
add r0.x, r0.x, -c14.w
frc r1.y, r0.x
mul r0.x, r1.y, c14.x
add r0.x, r0.x, c14.y
mul r0.y, r0.x, r0.x
mov r1.x, c15.x
mad r1.x, r1.x, r0.y, c15.y
mad r1.x, r1.x, r0.y, c15.z
mad r1.x, r1.x, r0.y, c15.w
mad r1.x, r1.x, r0.y, c14.w
mad r1.x, r1.x, r0.y, c14.z
add r2.x, c17.y, -v2.y
mul r2.x, r2.x, c13.x
mul r2.x, r2.x, c13.y
mul r2.x, r2.x, r1.x
add r3.xy, v0, r2.x
mov r3.zw, v0
m4x4 oPos, r3, c0
m4x3 r0.xyz, r3, c4
mov r0.w, c17.y
dp4 oT1.x, r0, c7
dp4 oT1.y, r0, c8
mov oT0.xy, v2
mov r1, c11
add r1, r1, c12
mul r1, r1, c17.x
mul oD0.xyz, r1, c10
mov oD0.w, c10.w
