// The combine passes: coordinate 0 on the scene (position plus half a scene texel,
// "ScreenDimsInv"), coordinate 1 on the smaller bloom source ("BloomDimsInv"): half a bloom
// texel for its texel centre and one more half texel less half a scene texel, since the target
// pixel's centre lies half a target pixel inside the bloom texel's corner.
vs_1_1
//: const c4 ScreenDimsInv
//: const c5 BloomDimsInv
dcl_position v0
def c0, 2.0, -2.0, -1.0, 1.0
def c1, 0.0, 1.0, 0.5, -0.5
mad oPos.xy, v0.xy, c0.xy, c0.zw
mov oPos.zw, c1.xxxy
mad oT0.xy, c4.xy, c1.zz, v0.xy
mov oT0.zw, c1.xxxy
add r0.xy, v0.xy, c5.xy
mad oT1.xy, c4.xy, c1.ww, r0.xy
mov oT1.zw, c1.xxxy
