// The distortion grid: a vertex at (x, y) in 0..1 with (A, F, T) = "DistortAFT".xyz moves by
// offset x edge / 3, where d = (x - 0.5, y - 0.5), r = |d|, u = d / r, s0 = A sin(F r + T),
// s1 = A sin(F sqrt2 (d.x + d.y) + T), s2 = A sin(F sqrt2 (d.y - d.x) + T),
// offset = u s0 + sqrt2 (s1 - s2, s1 + s2), edge = min(10 min(x, 1 - x), 1) x min(10 min(y,
// 1 - y), 1) (0 below 0.001). It samples at its undisplaced coordinates: the scene's plus half a
// scene texel ("ScreenDimsInv"), the bloom source's plus half a bloom texel ("BloomDimsInv") less
// 0.375 scene texel (the 0.125 of the pass less the target pixel's half).
vs_2_0
//: const c4 DistortAFT
//: const c5 ScreenDimsInv
//: const c6 BloomDimsInv
def c0, 2.0, -2.0, -1.0, 1.0
def c1, 0.0, 1.0, 0.5, -0.375
def c2, 1.41421356, 10.0, 0.33333333, 0.001
def c7, -1.5500992e-006, -2.1701389e-005, 0.0026041667, 0.00026041668
def c8, -0.020833334, -0.125, 1.0, 0.5
dcl_position v0
add r0.xy, v0.xy, -c1.zz
mul r1.x, r0.x, r0.x
mad r1.x, r0.y, r0.y, r1.x
rsq r1.y, r1.x
rcp r1.z, r1.y
mul r2.xy, r0.xy, r1.yy
mul r3.x, r1.z, c4.y
add r3.y, r0.x, r0.y
add r3.z, r0.y, -r0.x
mul r3.yz, r3, c2.x
mul r3.yz, r3, c4.y
add r3.xyz, r3.xyz, c4.zzz
sincos r4.y, r3.x, c7, c8
sincos r5.y, r3.y, c7, c8
sincos r6.y, r3.z, c7, c8
mul r4.y, r4.y, c4.x
mul r5.y, r5.y, c4.x
mul r6.y, r6.y, c4.x
mul r7.xy, r2.xy, r4.yy
add r8.x, r5.y, -r6.y
add r8.y, r5.y, r6.y
mad r7.xy, r8.xy, c2.xx, r7.xy
add r9.xy, c0.ww, -v0.xy
min r9.xy, r9.xy, v0.xy
mul r9.xy, r9.xy, c2.yy
min r9.xy, r9.xy, c0.ww
mul r9.x, r9.x, r9.y
slt r9.z, r9.x, c2.w
mad r9.x, -r9.x, r9.z, r9.x
mul r9.x, r9.x, c2.z
mad r10.xy, r7.xy, r9.xx, v0.xy
mad oPos.xy, r10.xy, c0.xy, c0.zw
mov oPos.zw, c1.xxxy
mad oT0.xy, c5.xy, c1.zz, v0.xy
mov oT0.zw, c1.xxxy
mad r11.xy, c6.xy, c1.zz, v0.xy
mad oT1.xy, c5.xy, c1.ww, r11.xy
mov oT1.zw, c1.xxxy
