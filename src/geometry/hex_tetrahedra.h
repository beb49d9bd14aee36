// The polyhedral form of an 8-node hexahedron: each face cut into four
// triangles through the face's centre, and the element into the 24
// tetrahedra that join those triangles to the element's centre. A face
// centre is the mean of the face's four nodes and the element centre the
// mean of its eight, each summed in ascending order of node number, so that
// two elements that share a face (the same four node numbers) cut it into
// the same four triangles, bit for bit: the forms of a conforming mesh tile
// its body with no gap and no overlap.
//
// For an element whose faces are plane, the form is the element itself and
// its volume is the trilinear (Gauss) volume; a warped face is a bilinear
// surface, which its four triangles follow only approximately.
#pragma once

#include <cstdint>

#include "mesh/mesh.h"

// Points of the form: local nodes 1..8 at 0..7, the centres of the six faces
// at 8..13 (face k at 8 + k), the element centre at 14.
constexpr int kFormPoints = 15;
constexpr int kHexFaces = 6;
constexpr int kFormTetrahedra = 24;

// Each face as a cycle of local nodes (from 0), anticlockwise seen from
// outside an element with a positive Jacobian.
extern const int8_t kFormFace[kHexFaces][4];

// The four points of each tetrahedron: face centre, two consecutive nodes of
// the face, element centre; positively oriented (volume above 0) for an
// element with a positive Jacobian.
extern const int8_t kFormTetrahedron[kFormTetrahedra][4];

struct HexForm {
  double point[kFormPoints][3];
};

// The form of element e (from 1, node numbers checked when the mesh was loaded).
void FormOfElement(const Mesh& mesh, int32_t e, HexForm& form);

// Signed volume of the tetrahedron a, b, c, d: det(b - a, c - a, d - a) / 6.
double TetrahedronVolume(const double (&a)[3], const double (&b)[3], const double (&c)[3],
                         const double (&d)[3]);

// Signed volume of tetrahedron t of the form.
double FormTetrahedronVolume(const HexForm& form, int t);

// How an element's 24 tetrahedra are oriented: sound (all positive),
// inverted (all negative: the body of a mirrored node order), flat (every one
// within rounding of zero volume) or twisted (some of each sign, or some
// flat: the tetrahedra fold over each other or pinch).
enum class FormShape { Sound, Inverted, Flat, Twisted };

struct FormMeasure {
  double volume = 0.0;  // the signed volumes summed in tetrahedron order
  double body = 0.0;    // their absolute values summed in the same order
  FormShape shape = FormShape::Sound;
};

// A tetrahedron is flat when its volume is within this share of the cube of
// the element's largest box extent.
constexpr double kFlatTetrahedron = 1e-13;

FormMeasure MeasureForm(const HexForm& form);
