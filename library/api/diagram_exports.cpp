// The diagram exports. Each checks its pointer arguments, the package (set
// up, of two or three components), the fixed temperature or pressure, the
// step and the room of the caller's arrays before it calls the diagram, and
// writes every output: NaN beyond each line's count, and NaN in the
// three-phase point when there is none. A refusal for a null argument writes
// through none, and nothing at all when the status's own argument is null.
#include <cmath>
#include <limits>
#include <string>

#include "diagrams/binary.hpp"
#include "diagrams/diagrams_state.hpp"
#include "diagrams/ternary_driver.hpp"
#include "frame/evaluation_checks.hpp"
#include "export_guard.hpp"
#include "frame/frame_state.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "frame/text_channels.hpp"
#include "valdrin.h"

using namespace valdrin::frame;
using namespace valdrin::api;
namespace dg = valdrin::diagrams;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The arrays come in three groups, and each group shares one count: n_vle1 goes with X1, W1 and
// Y1, n_lle with XL, WL and YL, and n_vle2 with X2, W2 and Y2. Both entry points fill this struct
// by position, so reordering fields of the same type still compiles but sends results to the wrong
// argument.
struct DiagramOutputs {
  int32_t *n_vle1, *n_lle, *n_vle2;
  double *X1, *W1, *Y1, *XL, *WL, *YL, *X2, *W2, *Y2;
  double *X3, *Y3, *W3;
  int32_t *NSCRIT, *IRES;
};

// The null test comes first, so a true result also means that npmax may be dereferenced. Both ends
// of the range are allowed.
bool room_valid(const int32_t* npmax) { return npmax != nullptr && *npmax >= 1 && *npmax <= dg::BINARY_MAX_POINTS; }

// Counts 0, no three-phase point, and (when the room is known) NaN in every
// array entry; nothing through a null argument.
void write_failure(const DiagramOutputs& o, int room, int32_t status) {
  if (!o.IRES) return;
  for (int32_t* count : {o.n_vle1, o.n_lle, o.n_vle2, o.NSCRIT})
    if (count) *count = 0;
  // X3 gets 0 rather than NaN because zero is the mark for "no three-phase point"; diagram_export
  // tests x3 against 0 in the same way. Only Y3 and W3 turn to NaN.
  if (o.X3) *o.X3 = 0.0;
  for (double* v : {o.Y3, o.W3})
    if (v) *v = kNaN;
  *o.IRES = status;
  for (double* a : {o.X1, o.W1, o.Y1, o.XL, o.WL, o.YL, o.X2, o.W2, o.Y2})
    if (a)
      for (int k = 0; k < room; ++k) a[k] = kNaN;
}

// The check of a binary diagram's pointer arguments (fixed: T or P).
bool diagram_argument_missing(const char* routine, const char* fixed_name, const double* fixed, const double* smax,
                              const int32_t* npmax, const DiagramOutputs& o) {
  return argument_missing(routine, {{fixed, fixed_name},
                                    {o.n_vle1, "n_vle1"},
                                    {o.X1, "X1"},
                                    {o.W1, "W1"},
                                    {o.Y1, "Y1"},
                                    {o.n_lle, "n_lle"},
                                    {o.XL, "XL"},
                                    {o.WL, "WL"},
                                    {o.YL, "YL"},
                                    {o.n_vle2, "n_vle2"},
                                    {o.X2, "X2"},
                                    {o.W2, "W2"},
                                    {o.Y2, "Y2"},
                                    {o.X3, "X3"},
                                    {o.Y3, "Y3"},
                                    {o.W3, "W3"},
                                    {o.NSCRIT, "NSCRIT"},
                                    {o.IRES, "IRES"},
                                    {smax, "smax"},
                                    {npmax, "npmax"}});
}

// Returns the first reason to refuse, or null when the diagram may run. The strings are literals,
// so the pointer stays valid after the return. Both component counts must be 2, so a package whose
// two counts differ is refused as well.
const char* refusal(double fixed, double smax) {
  if (!calculations_ready()) return "the package is not set up (call PREPARE_PACKAGE first)";
  if (n_components != 2 || composition_length() != 2) return "the package must have exactly two components";
  if (!positive_finite(fixed)) return "the temperature or pressure must be finite and positive";
  if (!positive_finite(smax)) return "the largest step smax must be finite and positive";
  return nullptr;
}

// Shared body of the two binary exports. The callers have already checked every pointer, so the
// outputs are written here without null tests. Selector 2 holds the temperature fixed and selector
// 1 the pressure; fixed carries whichever one that is.
void diagram_export(const char* routine, int selector, double fixed, double smax, const int32_t* npmax,
                    const DiagramOutputs& o) {
  // Worked out before guarded so that the failure handler can use it too. A room of 0 stands for
  // an unusable npmax and makes write_failure leave the arrays alone, since their length is then
  // unknown.
  const int room = room_valid(npmax) ? *npmax : 0;
  guarded(
      routine,
      [&] {
        if (!room_valid(npmax)) {
          // The upper limit is spelled out in this text while the test uses BINARY_MAX_POINTS, so
          // a change of the constant needs a change here.
          diagnose(std::string(routine) + ": npmax must lie between 1 and 1000");
          write_failure(o, 0, dg::BINARY_DIAGRAM_REFUSED);
          return;
        }
        if (const char* why = refusal(fixed, smax)) {
          diagnose(std::string(routine) + ": " + why);
          write_failure(o, room, dg::BINARY_DIAGRAM_REFUSED);
          return;
        }
        // One reference binds to this call's own copy of the fixed value, the other to a work
        // variable in the diagrams' shared state. For selector 2, T is the copy and P is
        // isothermal_work_pressure. Whatever the diagram writes to the fixed one never reaches the
        // caller's argument, while the work variable outlives the call.
        double& T = selector == 2 ? fixed : dg::isobaric_work_temperature;
        double& P = selector == 2 ? dg::isothermal_work_pressure : fixed;
        int n1 = 0, nl = 0, n2 = 0, nscrit = 0, ires = dg::BINARY_DIAGRAM_NONE;
        double x3 = 0.0, y3 = kNaN, w3 = kNaN;
        dg::binary_diagram(selector, T, P, n1, o.X1, o.W1, o.Y1, nl, o.XL, o.WL, o.YL, n2, o.X2, o.W2, o.Y2, x3, y3,
                           w3, nscrit, ires, smax, room);
        // Without a diagram the outputs look like a refusal's, apart from the status and NSCRIT.
        // NSCRIT must be stored after write_failure, which sets it to 0.
        if (ires == dg::BINARY_DIAGRAM_NONE) {
          write_failure(o, room, ires);
          *o.NSCRIT = nscrit;
          return;
        }
        *o.n_vle1 = n1;
        *o.n_lle = nl;
        *o.n_vle2 = n2;
        // Each line is padded from its own count up to the room: with room 100 and n1 = 40,
        // entries 40 to 99 of X1, W1 and Y1 become NaN.
        const int counts[3] = {n1, nl, n2};
        double* arrays[3][3] = {{o.X1, o.W1, o.Y1}, {o.XL, o.WL, o.YL}, {o.X2, o.W2, o.Y2}};
        for (int l = 0; l < 3; ++l)
          for (double* a : arrays[l])
            for (int k = counts[l]; k < room; ++k) a[k] = kNaN;
        *o.X3 = x3;
        *o.Y3 = x3 != 0.0 ? y3 : kNaN;
        *o.W3 = x3 != 0.0 ? w3 : kNaN;
        *o.NSCRIT = nscrit;
        *o.IRES = ires;
      },
      [&] { write_failure(o, room, INTERNAL_FAILURE); });
}

// ---- ternary diagram ----

// The caller's room: the library's capacities.
constexpr int kTriangles = dg::TERNARY_TRIANGLE_CAPACITY;
// One entry more than the number of tie-line regions that can be reported, because the index has a
// closing entry after the last region.
constexpr int kIndex = dg::TERNARY_INDEX_CAPACITY;
constexpr int kTieLines = dg::TERNARY_TIELINE_CAPACITY;

// Compositions are stored flat, three numbers to a point, so triangle r or tie line t starts at
// entry 3r or 3t. No capacity is passed in, so the caller must allocate 3 * kTriangles, 3 *
// kTieLines and kIndex entries in full; success and failure both write to the very end.
struct TernaryOutputs {
  int32_t* nr_3p;
  double *p1xyz, *p2xyz, *p3xyz;
  int32_t* nr_tl;
  int32_t* idx_tl;
  double *tl_p1, *tl_p2;
};

// Counts -1 (refused or failed), index entries 0, NaN in every composition;
// nothing through a null argument, and nothing at all without nr_3p, the
// status.
void write_ternary_failure(const TernaryOutputs& o) {
  if (!o.nr_3p) return;
  *o.nr_3p = -1;
  if (o.nr_tl) *o.nr_tl = -1;
  if (o.idx_tl)
    for (int k = 0; k < kIndex; ++k) o.idx_tl[k] = 0;
  for (double* a : {o.p1xyz, o.p2xyz, o.p3xyz})
    if (a)
      for (int k = 0; k < 3 * kTriangles; ++k) a[k] = kNaN;
  for (double* a : {o.tl_p1, o.tl_p2})
    if (a)
      for (int k = 0; k < 3 * kTieLines; ++k) a[k] = kNaN;
}

const char* ternary_refusal(double T, double P) {
  if (!calculations_ready()) return "the package is not set up (call PREPARE_PACKAGE first)";
  if (n_components != 3 || composition_length() != 3) return "the package must have exactly three components";
  if (!positive_finite(T)) return "the temperature must be finite and positive";
  if (!positive_finite(P)) return "the pressure must be finite and positive";
  return nullptr;
}

// Copies the result set out; entries beyond the counts are NaN (compositions)
// or 0 (index).
void copy_ternary_result(const TernaryOutputs& o) {
  // The result set is shared state that ternary_diagram leaves behind, so it has to be copied out
  // before another diagram is calculated.
  const dg::TernaryDiagram& d = dg::ternary_diagram_result;
  // Clamped to 0..kTriangles: a negative count would read as the failure status -1, and a larger
  // one would run past the arrays.
  const int ntri = d.ternary_three_phase_count < 0 ? 0
                   : d.ternary_three_phase_count > kTriangles ? kTriangles
                                                              : d.ternary_three_phase_count;
  *o.nr_3p = ntri;
  for (int r = 0; r < kTriangles; ++r) {
    const dg::ThreePhaseRegion& t = d.ternary_three_phase_regions[static_cast<unsigned>(r)];
    for (int i = 0; i < 3; ++i) {
      o.p1xyz[3 * r + i] = r < ntri ? t.vertex1[i] : kNaN;
      o.p2xyz[3 * r + i] = r < ntri ? t.vertex2[i] : kNaN;
      o.p3xyz[3 * r + i] = r < ntri ? t.vertex3[i] : kNaN;
    }
  }
  // The limit is kIndex - 1 because entry nr itself is read below and must lie inside the index.
  const int nr = d.ternary_tieline_region_count < 0 ? 0
                 : d.ternary_tieline_region_count > kIndex - 1 ? kIndex - 1
                                                               : d.ternary_tieline_region_count;
  *o.nr_tl = nr;
  for (int k = 0; k < kIndex; ++k) o.idx_tl[k] = k <= nr ? d.ternary_tieline_index[static_cast<unsigned>(k)] : 0;
  int ntl = o.idx_tl[nr] - 1;
  if (ntl < 0) ntl = 0;
  if (ntl > kTieLines) ntl = kTieLines;
  for (int t = 0; t < kTieLines; ++t) {
    const dg::TieLine& l = d.ternary_tielines[static_cast<unsigned>(t)];
    for (int i = 0; i < 3; ++i) {
      o.tl_p1[3 * t + i] = t < ntl ? l.left_point[i] : kNaN;
      o.tl_p2[3 * t + i] = t < ntl ? l.right_point[i] : kNaN;
    }
  }
}

}  // namespace

extern "C" {

// A caller tells failure from an empty result by nr_3p: -1 is a refusal or failure, 0 a finished
// diagram without three-phase triangles. If the work fails halfway through, the handler overwrites
// all outputs, so no partial result remains.
void TRIANGLEMAP(const double* T, const double* P, int32_t* nr_3p, double* p1xyz, double* p2xyz, double* p3xyz,
                 int32_t* nr_tl, int32_t* idx_tl, double* tl_p1, double* tl_p2) {
  const TernaryOutputs o{nr_3p, p1xyz, p2xyz, p3xyz, nr_tl, idx_tl, tl_p1, tl_p2};
  guarded(
      "TRIANGLEMAP",
      [&] {
        if (argument_missing("TRIANGLEMAP", {{T, "T"},
                                             {P, "P"},
                                             {nr_3p, "nr_3p"},
                                             {p1xyz, "p1xyz"},
                                             {p2xyz, "p2xyz"},
                                             {p3xyz, "p3xyz"},
                                             {nr_tl, "nr_tl"},
                                             {idx_tl, "idx_tl"},
                                             {tl_p1, "tl_p1"},
                                             {tl_p2, "tl_p2"}})) {
          write_ternary_failure(o);
          return;
        }
        if (const char* why = ternary_refusal(*T, *P)) {
          diagnose(std::string("TRIANGLEMAP: ") + why);
          write_ternary_failure(o);
          return;
        }
        dg::ternary_diagram(*T, *P);
        copy_ternary_result(o);
      },
      [&] { write_ternary_failure(o); });
}


// Binary diagram at fixed temperature. The pointer check must come before diagram_export, which
// takes T and smax by value and so needs them dereferenced here.
void ISOTDIAGRAM(const double* T, int32_t* n_vle1, double* X1, double* W1, double* Y1, int32_t* n_lle, double* XL,
                 double* WL, double* YL, int32_t* n_vle2, double* X2, double* W2, double* Y2, double* X3, double* Y3,
                 double* W3, int32_t* NSCRIT, int32_t* IRES, const double* smax, const int32_t* npmax) {
  const DiagramOutputs o{n_vle1, n_lle, n_vle2, X1, W1, Y1, XL, WL, YL, X2, W2, Y2, X3, Y3, W3, NSCRIT, IRES};
  if (diagram_argument_missing("ISOTDIAGRAM", "T", T, smax, npmax, o)) {
    // The arrays that were given are still filled with NaN if npmax is usable; otherwise only the
    // single values are written.
    write_failure(o, room_valid(npmax) ? *npmax : 0, dg::BINARY_DIAGRAM_REFUSED);
    return;
  }
  diagram_export("ISOTDIAGRAM", 2, *T, *smax, npmax, o);
}

// Binary diagram at fixed pressure, the counterpart of ISOTDIAGRAM: selector 1 makes the
// temperature the working variable.
void ISOPDIAGRAM(const double* P, int32_t* n_vle1, double* X1, double* W1, double* Y1, int32_t* n_lle, double* XL,
                 double* WL, double* YL, int32_t* n_vle2, double* X2, double* W2, double* Y2, double* X3, double* Y3,
                 double* W3, int32_t* NSCRIT, int32_t* IRES, const double* smax, const int32_t* npmax) {
  const DiagramOutputs o{n_vle1, n_lle, n_vle2, X1, W1, Y1, XL, WL, YL, X2, W2, Y2, X3, Y3, W3, NSCRIT, IRES};
  if (diagram_argument_missing("ISOPDIAGRAM", "P", P, smax, npmax, o)) {
    write_failure(o, room_valid(npmax) ? *npmax : 0, dg::BINARY_DIAGRAM_REFUSED);
    return;
  }
  diagram_export("ISOPDIAGRAM", 1, *P, *smax, npmax, o);
}

}  // extern "C"
