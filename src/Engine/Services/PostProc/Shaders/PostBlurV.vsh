// Four taps of the blur along y: the position plus half a texel, then -2.24766, -0.444672,
// +1.33924 and +3 texels times the scale ("BlurParams" = 1/w, 1/h, 0, scale of the source).
vs_1_1
//: const c4 BlurParams
dcl_position v0
def c0, 2.0, -2.0, -1.0, 1.0
def c1, 0.0, 1.0, 0.5, 0.0
def c2, -2.24766, -0.444672, 1.33924, 3.0
mad oPos.xy, v0.xy, c0.xy, c0.zw
mov oPos.zw, c1.xxxy
mad r0.xy, c4.xy, c1.zz, v0.xy
mul r1.x, c4.y, c4.w
mad r2.y, c2.x, r1.x, r0.y
mov r2.x, r0.x
mov r2.zw, c1.xxxy
mov oT0, r2
mad r2.y, c2.y, r1.x, r0.y
mov oT1, r2
mad r2.y, c2.z, r1.x, r0.y
mov oT2, r2
mad r2.y, c2.w, r1.x, r0.y
mov oT3, r2
