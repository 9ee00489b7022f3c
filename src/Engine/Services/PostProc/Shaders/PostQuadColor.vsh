// The unit quad for the 3.0 pixel programs, which read their coordinate from colour output 0: the
// position plus half a texel of the sampled surface ("ScreenDimsInv"), inside 0..1.
vs_1_1
//: const c4 ScreenDimsInv
dcl_position v0
def c0, 2.0, -2.0, -1.0, 1.0
def c1, 0.0, 1.0, 0.5, 0.0
mad oPos.xy, v0.xy, c0.xy, c0.zw
mov oPos.zw, c1.xxxy
mad oD0.xy, c4.xy, c1.zz, v0.xy
mov oD0.zw, c1.xxxy
