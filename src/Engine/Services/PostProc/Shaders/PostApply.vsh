// The unit quad for the occlusion apply: the source is a half-size surface, so on the full-size
// target the coordinate moves three quarters of a source texel ("ScreenDimsInv" of the source):
// half a texel for the texel centre, a quarter for the target's pixel centre.
vs_1_1
//: const c4 ScreenDimsInv
dcl_position v0
def c0, 2.0, -2.0, -1.0, 1.0
def c1, 0.0, 1.0, 0.75, 0.0
mad oPos.xy, v0.xy, c0.xy, c0.zw
mov oPos.zw, c1.xxxy
mad oT0.xy, c4.xy, c1.zz, v0.xy
mov oT0.zw, c1.xxxy
