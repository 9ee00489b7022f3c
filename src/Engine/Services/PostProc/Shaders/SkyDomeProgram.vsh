// The program form of SkyDome.vsh, the same code (the position by row), for the environment's program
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
dp4 oPos.x, v0, c0
dp4 oPos.y, v0, c1
dp4 oPos.z, v0, c2
dp4 oPos.w, v0, c3
mov oT0.xy, v2
mov oT2.xy, v2
add oT1.xy, v2, c4
add oT3.xy, v2, c4
mad oFog, v1.x, c5.x, c5.y
