// The terrain's shine program (devices that take program materials): as the material block's
// vertex program, with the transform in single registers ("grWorldViewProjT0" to "T3"): the
// position through the transform; texture coordinate 0 the position itself, 1 the eye direction
// from "grCameraPosition" reflected about the vertex normal.
vs_1_1
//: const c0 grWorldViewProjT0
//: const c1 grWorldViewProjT1
//: const c2 grWorldViewProjT2
//: const c3 grWorldViewProjT3
//: const c4 grCameraPosition
dcl_position v0
dcl_normal v1
def c5, 0.0, 1.0, 0.0, 0.0
dp4 oPos.x, v0, c0
dp4 oPos.y, v0, c1
dp4 oPos.z, v0, c2
dp4 oPos.w, v0, c3
mov oT0.xyz, v0
mov oT0.w, c5.y
add r0.xyz, v0, -c4
dp3 r0.w, r0, r0
rsq r0.w, r0.w
mul r0.xyz, r0, r0.w
dp3 r1.x, r0, v1
add r1.x, r1.x, r1.x
mad oT1.xyz, v1, -r1.x, r0
mov oT1.w, c5.y
