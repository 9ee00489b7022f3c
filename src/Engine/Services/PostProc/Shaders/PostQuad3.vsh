// The unit quad for the 3.0 pixel programs: texture coordinate 0 is the position plus half a texel
// of the sampled surface ("ScreenDimsInv").
vs_3_0
//: const c4 ScreenDimsInv
dcl_position v0
dcl_position o0
dcl_texcoord0 o1
def c0, 2.0, -2.0, -1.0, 1.0
def c1, 0.0, 1.0, 0.5, 0.0
mad o0.xy, v0.xy, c0.xy, c0.zw
mov o0.zw, c1.xxxy
mad o1.xy, c4.xy, c1.zz, v0.xy
mov o1.zw, c1.xxxy
