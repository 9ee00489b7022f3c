// The tent passes: the unit quad over the target's viewport reads the source's region
// "ScreenViewport" (u0, v0, u1, v1); the coordinate is the region coordinate plus half a texel of
// the source ("ScreenDimsInv").
vs_1_1
//: const c4 ScreenViewport
//: const c5 ScreenDimsInv
dcl_position v0
def c0, 2.0, -2.0, -1.0, 1.0
def c1, 0.0, 1.0, 0.5, 0.0
mad oPos.xy, v0.xy, c0.xy, c0.zw
mov oPos.zw, c1.xxxy
add r0.xy, c4.zw, -c4.xy
mad r0.xy, v0.xy, r0.xy, c4.xy
mad oT0.xy, c5.xy, c1.zz, r0.xy
mov oT0.zw, c1.xxxy
