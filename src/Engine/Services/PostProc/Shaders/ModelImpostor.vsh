// The impostor quad: the position through "grWorldViewProj", texture coordinate 0 through the
// quad's texture transform ("grTexTrans0", its first two rows), and the haze amount in the
// colour's alpha: 1 less the haze fog factor (the smaller of the distance term and the height
// term, never below 1 - z x "grHazeHeight".y, z the view depth), clamped to 0..1.
vs_1_1
//: const c0 4 grWorldViewProj
//: const c4 3 grWorld
//: const c7 3 grWorldView
//: const c10 3 grTexTrans0
//: const c13 grHazeHeight
//: const c14 grHazeParams
dcl_position v0
dcl_texcoord0 v1
def c15, 1.0, 0.0, 0.0, 0.0
m4x4 oPos, v0, c0
mov r0.xy, v1.xy
mov r0.zw, c15.xx
dp4 oT0.x, r0, c10
dp4 oT0.y, r0, c11
mov oT0.zw, c15.yx
dp4 r1.z, v0, c9
dp4 r1.y, v0, c6
mad r2.x, -r1.z, c14.z, c14.w
mad r2.y, -r1.y, c13.z, c13.w
mad r2.z, -r1.z, c13.y, c15.x
min r2.x, r2.x, r2.y
max r2.x, r2.x, r2.z
add r2.x, c15.x, -r2.x
max r2.x, r2.x, c15.y
min oD0.w, r2.x, c15.x
mov oD0.xyz, c15.xxx
