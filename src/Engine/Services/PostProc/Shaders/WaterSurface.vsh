// The water surface (material block): the disc in clip space; texture coordinates from the
// model's transforms by the pass's index words: 0 the perturbation (world x, y), 1 the reflection
// (clip x, y, w, read projected), 3 the base (world x, y); 2 is the Fresnel lookup, the cosine of
// the angle between the surface normal (0, 0, -1) and the direction to the camera.
vs_1_1
//: const c0 4 grWorldViewProj
//: const c4 3 grWorld
//: const c7 grCameraPosition
//: const c8 3 grTexTrans0
//: const c11 3 grTexTrans1
//: const c14 3 grTexTrans2
//: const c17 3 grTexTrans3
dcl_position v0
def c20, 0.0, 1.0, 0.5, 0.0
m4x4 r0, v0, c0
mov oPos, r0
m4x3 r1.xyz, v0, c4
mov r1.w, c20.y
dp4 oT0.x, r1, c8
dp4 oT0.y, r1, c9
mov oT0.z, c20.x
mov oT0.w, c20.y
mov r2.xy, r0.xy
mov r2.z, r0.w
mov r2.w, c20.y
dp4 oT1.x, r2, c11
dp4 oT1.y, r2, c12
mov oT1.z, c20.x
dp4 oT1.w, r2, c13
add r3.xyz, c7.xyz, -r1.xyz
dp3 r3.w, r3.xyz, r3.xyz
rsq r3.w, r3.w
mul oT2.x, -r3.z, r3.w
mov oT2.y, c20.z
mov oT2.z, c20.x
mov oT2.w, c20.y
dp4 oT3.x, r1, c17
dp4 oT3.y, r1, c18
mov oT3.z, c20.x
mov oT3.w, c20.y
