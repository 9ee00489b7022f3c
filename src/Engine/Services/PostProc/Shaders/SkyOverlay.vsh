// The overlay dome: the position through "grWorldViewProj" (the program form binds its four
// rows), both overlay coordinates scrolled along u by "skyCloudScroll2".x, and the vertex colour:
// rgb the haze colour ("grHazeColor"; the program form binds "grFogColor" there), alpha the haze
// factor colour.x x "skyHazeScale".x + "skyHazeScale".y clamped to 0..1.
vs_1_1
//: const c0 4 grWorldViewProj
//: const c6 skyCloudScroll2
//: const c5 skyHazeScale
//: const c7 grHazeColor
dcl_position v0
dcl_color v1
dcl_texcoord0 v2
def c9, 0.0, 1.0, 0.0, 0.0
m4x4 oPos, v0, c0
add oT0.xy, v2, c6
add oT1.xy, v2, c6
mad r0.w, v1.x, c5.x, c5.y
max r0.w, r0.w, c9.x
min oD0.w, r0.w, c9.y
mov oD0.xyz, c7
