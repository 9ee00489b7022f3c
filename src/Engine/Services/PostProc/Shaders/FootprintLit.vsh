// The lit footprint: the position through "grWorldViewProj", texture coordinate 0 as the vertex
// gives it, and the first directional light ("grLightDirDir0", the direction it shines in, world
// space) seen along the print's side and back vectors. Those carry the ground's tangent scale
// (0 on hard ground, up to 4 on soft), so the relief's light follows the surface; an eighth of
// each product, held to -1..1, goes out biased into the colour's x and y (z 0.5: no part).
vs_1_1
//: const c0 4 grWorldViewProj
//: const c4 grLightDirDir0
dcl_position v0
dcl_tangent v2
dcl_binormal v3
dcl_texcoord0 v4
def c5, 0.5, 0.125, 0.0, 1.0
m4x4 oPos, v0, c0
mov oT0.xy, v4.xyyy
mov oT0.zw, c5.zzzw
dp3 r0.x, v2, -c4
dp3 r0.y, v3, -c4
mul r0.xy, r0.xyyy, c5.yyyy
max r0.xy, r0.xyyy, -c5.wwww
min r0.xy, r0.xyyy, c5.wwww
mov r0.zw, c5.zzzz
mad oD0.xyz, r0.xyzz, c5.xxxx, c5.xxxx
mov oD0.w, c5.w
