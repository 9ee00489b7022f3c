// The sky dome: the position through "grWorldViewProj" (the program form binds its four rows), the
// ramp coordinates (outputs 0 and 2) and the cloud coordinates scrolled along u by
// "skyCloudScroll1".x (outputs 1 and 3); the fog factor from the ring's grey (colour.x, low at the
// horizon) as colour.x x "skyHazeScale".x + "skyHazeScale".y.
vs_1_1
//: const c0 4 grWorldViewProj
//: const c4 skyCloudScroll1
//: const c5 skyHazeScale
dcl_position v0
dcl_color v1
dcl_texcoord0 v2
m4x4 oPos, v0, c0
mov oT0.xy, v2
mov oT2.xy, v2
add oT1.xy, v2, c4
add oT3.xy, v2, c4
mad oFog, v1.x, c5.x, c5.y
