// The skill icon quad: the position through "grWorldViewProj"; texture coordinates 0 (the icon)
// and 1 (the frame cell) as they are, and the icon's again as coordinate 2 for the grey form's
// fallback texture.
vs_1_1
//: const c0 4 grWorldViewProj
dcl_position v0
dcl_texcoord0 v1
dcl_texcoord1 v2
m4x4 oPos, v0, c0
mov oT0, v1
mov oT1, v2
mov oT2, v1
