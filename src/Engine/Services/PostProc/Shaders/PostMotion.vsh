// The zoom of the motion blur about the centre: (position + half a texel) x (2 - scale) +
// (scale - 1) / 2, with "MotionBlur" = ((scale - 1) / 2, 2 - scale, 0, amount) and the half
// texel of "ScreenDimsInv" (the target pixel's centre keeps its half texel after the zoom).
vs_1_1
//: const c4 MotionBlur
//: const c5 ScreenDimsInv
dcl_position v0
def c0, 2.0, -2.0, -1.0, 1.0
def c1, 0.0, 1.0, 0.5, 0.0
mad oPos.xy, v0.xy, c0.xy, c0.zw
mov oPos.zw, c1.xxxy
mad r0.xy, v0.xy, c4.yy, c4.xx
mad oT0.xy, c5.xy, c1.zz, r0.xy
mov oT0.zw, c1.xxxy
