// The program form of SkyOverlay.vsh, the same code (the position by row), for the environment's program
// materials: every register named, the rows of "grWorldViewProj" in c0-c3 and the overlay's
// colour "grFogColor" in c7.
vs_1_1
//: const c0 grWorldViewProjT0
//: const c1 grWorldViewProjT1
//: const c2 grWorldViewProjT2
//: const c3 grWorldViewProjT3
//: const c4 skyCloudScroll1
//: const c5 skyHazeScale
//: const c6 skyCloudScroll2
//: const c7 grFogColor
//: const c8 skyBlendWeights0
dcl_position v0
dcl_color v1
dcl_texcoord0 v2
def c9, 0.0, 1.0, 0.0, 0.0
dp4 oPos.x, v0, c0
dp4 oPos.y, v0, c1
dp4 oPos.z, v0, c2
dp4 oPos.w, v0, c3
add oT0.xy, v2, c6
add oT1.xy, v2, c6
mad r0.w, v1.x, c5.x, c5.y
max r0.w, r0.w, c9.x
min oD0.w, r0.w, c9.y
mov oD0.xyz, c7
