// Estimation of the pure-component parameters of component 1 (three model
// parameters, and the association energy and volume of an associating
// component) from saturated and isobaric-isothermal data, in three stages of
// MINPACK's lmdif on the logarithms of the parameters.
#pragma once

#include <cstdint>
#include <string_view>

#include "job_frame.hpp"

namespace valdrin::jobs {

// An entry of the parameter vector above this magnitude stops the fit.
inline constexpr double PARAMEST_LIMIT = 125.0;
// A stage that ends with a fitted parameter below this fraction of its start
// value has taken it towards 0 (see paramest_fit).
inline constexpr double PARAMEST_COLLAPSE = 1e-4;

// The whole job (PARAMEST). ierr: the opens' status, -1 for a refused row
// layout, a fit stopped by the parameter limit or whose stage 3 was not
// kept, or a model (SRK, PR) whose set-up derives the parameters the job
// would fit.
void paramest_job(std::string_view jobfile, int32_t& ierr);

// Reads the job file after the report name: settings, both data tables and
// the counts; writes the summary lines. ierr -1 for a block whose flags give
// no data column.
void paramest_read_job(JobInput& in, Report& out, int& n_residuals, int32_t& ierr);
void paramest_alloc_saturated(int n_sat);
void paramest_alloc_isothermal(int n_iso);
void paramest_free_data();

// True when the active model belongs to the SAFT family (its parameters are
// segment number, diameter and energy).
bool paramest_saft_family();
// 5 for an associating component of CPA, PC-SAFT or ePC-SAFT, else 3.
int paramest_parameter_count();
// The logarithms of component 1's current parameters.
void paramest_start_vector(int n, double* x);
// Writes the parameters that are not fixed into component 1's record and
// sets the model up again.
bool paramest_set_parameters(int n, const double* x);
// The residuals of the three stages at the parameter vector x (n entries),
// in the form lmdif calls them (ctx and m are not read): each writes the
// component's parameters from x into the package and fills fvec with the
// residuals of every saturated point (stage 1: logarithmic, with the liquid
// alone at the measured pressure; stage 2: relative, with both phases at
// the measured pressure; stage 3: relative, at the model's own saturation
// pressure) followed by those of paramest_iso_residuals. Returns 0, or -1
// (nothing evaluated) when an entry of x lies beyond PARAMEST_LIMIT.
int paramest_residuals_stage1(void* ctx, int m, int n, const double* x, double* fvec);
int paramest_residuals_stage2(void* ctx, int m, int n, const double* x, double* fvec);
int paramest_residuals_stage3(void* ctx, int m, int n, const double* x, double* fvec);
// Evaluates every isobaric-isothermal point with the package as it is,
// filling its calculated fields, and (fvec not null) appends its residuals
// at fvec[k], fvec[k + 1], .., advancing k.
void paramest_iso_residuals(double* fvec, int& k);
// The monomer fraction of the root of the last evaluation: the product over
// the association sites of the fraction not bonded, each to the power of its
// number of identical sites (SAFT family, else the CPA family's sites); 1
// without sites.
void paramest_monomer_fraction(double& fraction);
// Why a stage was not kept (its parameters dropped, the next stage starting
// where it began).
enum StageDrop : int {
  STAGE_KEPT = 0,
  STAGE_RAISED_OBJECTIVE = 1,    // its result raised the fit's own objective
  STAGE_COLLAPSED_PARAMETER = 2, // it took a free parameter towards 0
  STAGE_EVERY_POINT_FAILS = 3,   // every point fails at its result
};
// How the three stages of a fit ended: lmdif's info of each (0 not run, a
// negative value when a trial step beyond the parameter limit stopped it),
// its evaluations of the residuals, the fit's own objective (the sum of
// squares of stage 3's residuals) at the start and after each stage, which
// stages were dropped and why, and, for a stage that took a parameter
// towards 0, that parameter's index with its values at the start of the fit
// and at the stage's end (as the parameter block prints them).
struct ParamestStages {
  int info[3] = {0, 0, 0};
  int evaluations[3] = {0, 0, 0};
  double start_objective = 0, final_objective = 0;
  double objective[3] = {0, 0, 0};
  StageDrop dropped[3] = {STAGE_KEPT, STAGE_KEPT, STAGE_KEPT};
  int collapsed[3] = {-1, -1, -1};
  double collapsed_from[3] = {0, 0, 0}, collapsed_to[3] = {0, 0, 0};
  // A trial step beyond the parameter limit stopped a stage.
  bool stopped_at_limit() const { return info[0] < 0 || info[1] < 0 || info[2] < 0; }
};
// lmdif's info in words ("converged: ...", "stopped without converging: ...").
const char* lmdif_info_words(int info);
// True for the infos of a converged stage (1 to 4, and 6 and 7: no further
// improvement possible at machine precision).
bool lmdif_converged(int info);

// The three stages from x (within the parameter limit). Each stage starts
// where the last kept one ended; a stage is dropped whose result raises the
// fit's own objective, takes a free parameter below PARAMEST_COLLAPSE times
// its start value, or has every point failing, so that x out is never worse
// than the start by that objective. False when a stage was stopped by a
// trial step beyond the parameter limit (x out is then still within it) or
// stage 3 was dropped (x out is where it began). stages (optional)
// receives how each ended.
bool paramest_fit(int n, double* x, ParamestStages* stages = nullptr);
// Evaluates every point with x, filling the calculated fields and the
// failure of each point.
void paramest_evaluate(int n, const double* x);
// Marks every point as not evaluated (the parameter limit stopped the job).
void paramest_mark_not_evaluated();

// The report's parameter block (component 1's n parameters as its record
// holds them, each to 17 significant digits), the %AAD blocks and the data
// tables; a failed point is left out of the averages (each says how many)
// and shows "failed" in its calculated columns.
void paramest_print_parameters(Report& out, int n);
void paramest_aad_report(Report& out);
void paramest_tables(Report& out);
// The number of failed points of both tables, and the line that names them
// (" Points failing <where>: ...").
int paramest_failed_points();
void paramest_failing_points_line(Report& out, const char* where);

}  // namespace valdrin::jobs
