// The bright pass reads a full-size source into a quarter-size target: four taps at +2 texels
// +/- 1 texel in x and y from the texel centre under the target pixel's top-left corner
// ("ScreenDimsInv" of the source). A target pixel's centre lies 2 texels further on, so the taps
// sit at 0 and +2 texels from the coordinate of the pixel centre plus half a texel.
vs_1_1
//: const c4 ScreenDimsInv
dcl_position v0
def c0, 2.0, -2.0, -1.0, 1.0
def c1, 0.0, 1.0, 0.5, 0.0
def c2, 2.0, 0.0, 0.0, 0.0
mad oPos.xy, v0.xy, c0.xy, c0.zw
mov oPos.zw, c1.xxxy
mov r0.xy, v0.xy
mov r0.zw, c1.xxxy
mov oT0, r0
mul r1.xy, c4.xy, c2.xx
add r2, r0, r1.xwzw
mov oT1, r2
add r2, r0, r1.wyzw
mov oT2, r2
add r2, r0, r1.xyzw
mov oT3, r2
