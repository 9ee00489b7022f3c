// The water program pair's vertex program of the sun's glint (pass 2 of technique 4): the
// perturbation coordinate (output 0), the specular spot's projected coordinate from the clip
// position through texture transform 1 (output 1) and the Fresnel lookup (output 2).
vs_1_1
//: const c0 waterAbsorption
//: const c1 waterFresnel
//: const c2 waterPattern
//: const c3 waterSpecularColor
//: const c4 grOne
//: const c5 grWorldViewProjT0
//: const c6 grWorldViewProjT1
//: const c7 grWorldViewProjT2
//: const c8 grWorldViewProjT3
//: const c9 grWorldT0
//: const c10 grWorldT1
//: const c11 grWorldT2
//: const c12 grCamera
//: const c13 grTexTrans0T0
//: const c14 grTexTrans0T1
//: const c15 grTexTrans0T2
//: const c16 grTexTrans1T0
//: const c17 grTexTrans1T1
//: const c18 grTexTrans1T2
//: const c19 grTexTrans2T0
//: const c20 grTexTrans2T1
//: const c21 grTexTrans2T2
//: const c22 grTexTrans3T0
//: const c23 grTexTrans3T1
//: const c24 grTexTrans3T2
dcl_position v0
def c30, 0.0, 1.0, 0.5, 0.0
dp4 r0.x, v0, c5
dp4 r0.y, v0, c6
dp4 r0.z, v0, c7
dp4 r0.w, v0, c8
mov oPos, r0
dp4 r1.x, v0, c9
dp4 r1.y, v0, c10
dp4 r1.z, v0, c11
mov r1.w, c30.y
dp4 oT0.x, r1, c13
dp4 oT0.y, r1, c14
mov oT0.z, c30.x
mov oT0.w, c30.y
mov r2.xy, r0.xy
mov r2.z, r0.w
mov r2.w, c30.y
dp4 oT1.x, r2, c16
dp4 oT1.y, r2, c17
mov oT1.z, c30.x
dp4 oT1.w, r2, c18
add r3.xyz, c12.xyz, -r1.xyz
dp3 r3.w, r3.xyz, r3.xyz
rsq r3.w, r3.w
mul oT2.x, -r3.z, r3.w
mov oT2.y, c30.z
mov oT2.z, c30.x
mov oT2.w, c30.y
