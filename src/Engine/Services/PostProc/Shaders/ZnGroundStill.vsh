// Still ground cover: the position (already in the world) through "grWorldViewProj"; the vertex
// colour the cluster's colour "grModelColor" lit by the mean of "lightAmbient" and
// "lightDiffusePlusAmbient", its alpha the cluster's fade; texture coordinate 0 the atlas's,
// 1 the camera-space position through the model's texture transform 0 (the terrain texture).
vs_1_1
//: const c0 4 grWorldViewProj
//: const c4 3 grWorldView
//: const c7 3 grTexTrans0
//: const c10 grModelColor
//: const c11 lightAmbient
//: const c12 lightDiffusePlusAmbient
dcl_position v0
dcl_texcoord0 v2
def c13, 0.5, 1.0, 0.0, 0.0
m4x4 oPos, v0, c0
m4x3 r0.xyz, v0, c4
mov r0.w, c13.y
dp4 oT1.x, r0, c7
dp4 oT1.y, r0, c8
mov oT0.xy, v2
mov r1, c11
add r1, r1, c12
mul r1, r1, c13.x
mul oD0.xyz, r1, c10
mov oD0.w, c10.w
