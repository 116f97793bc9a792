/* Valdrin: thermodynamic properties and phase equilibria of fluid mixtures.
 *
 * The exported routines of the shared library. Conventions:
 *  - every argument is passed by reference: 32-bit integers for counts, codes,
 *    flags and status values, doubles for values;
 *  - arrays are column-major and component indices are 1-based;
 *  - text is a character buffer whose length follows all other arguments as
 *    an extra integer passed by value; trailing blanks are not part of it;
 *  - units: K, bar, cm3, mol unless a routine says otherwise;
 *  - the library holds one package per process and is not re-entrant;
 *  - no routine lets an exception out: a routine stopped by an internal
 *    failure (memory exhausted) writes "<ROUTINE>: stopped by an internal
 *    failure (...)" on the diagnosis file, reports its internal-failure
 *    status (-7 unless the routine names another: never its bad-input
 *    status) with NaN in the values it owns, leaves the flash and stability
 *    options as they were on entry (no routine changes them but the option
 *    codes) and leaves the package usable (a package whose set-up may be
 *    incomplete is no longer set up).
 *
 * The failure contract of the property routines: a state that cannot be
 * evaluated (T, P or V not finite and positive; amounts not finite, clearly
 * negative - below -1e-12 times the sum of their magnitudes - or all zero;
 * no converged root, or a root that does not give the pressure back (at a
 * pressure so high that no double density resolves it: from about 1e10 bar
 * for methane and n-butane under SRK at 300 K); a root whose molar volume R
 * T Z / P, or one of the outputs of the job type, is beyond what a double
 * holds (at 1e300 K and 1e-10 bar, or the heat capacities of a gas at
 * 1e-300 bar); a volume not above the model's co-volume; a failed
 * association solve; a job type or root request outside its range) gives the
 * failure status (retroot 0 for FUGACITY) and NaN in every output; never a
 * sentinel or a plausible number. A zero amount of one component is a valid
 * state (infinite dilution); a negative amount of rounding counts as zero.
 * Every output slot a routine owns is written on every call. Read the status
 * before the numbers.
 *
 * Null pointers: every pointer argument is needed but these, which may be
 * null: FUGACITY's outputs above its job type (all of them for a job type
 * outside 0..6; aux below level 5 under eCPA too), the arrays of a call with
 * a count of 0 (nval of SETPARAMETER and GETPARAMETER, npts of ACTIVITY and
 * of the _TIMING routines, nsolute for M of CONTRIBUTIONS), a text of length
 * 0, and the first argument of CONTRIBUTIONS. A call given null for a needed
 * argument does nothing but refuse: it writes "<ROUTINE>: the argument <name>
 * is a null pointer; the call is refused." on the diagnosis file and reports
 * what it reports for refused input (its status, or NaN in the values where
 * it has no status argument) through the arguments given, never through a
 * null one. SETUPPPKG_FROMFILE and the job exports report EFAULT (14) and
 * change nothing (no job runs; the package stays). A routine without a status
 * (SETPARAMETER, GETPARAMETER, PCSAFTUCMAT, the directory and switch
 * routines) returns without writing, and so does a routine whose own status
 * argument, or the count of its status entries, is the null one.
 */
#ifndef VALDRIN_H
#define VALDRIN_H

#include <stdint.h>

#if defined(__GNUC__)
#define VALDRIN_API __attribute__((visibility("default")))
#else
#define VALDRIN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- parameters ---- */

/* Applies nval coded entries (typ, indices, values) in order. A batch made
 * only of parameter codes (0 and above) clears the set-up flag; a batch that
 * holds an option or counter code keeps it, unless it also changes the model
 * (code 0) or a component count (codes 9, 10, 160). An entry whose index lies
 * outside its table, whose value cannot be an integer where one is needed, or
 * whose count (codes 9, 10, 100, 110, 130, 150, 160) would need more memory
 * than can be allocated, is ignored (with a message on the diagnosis file
 * while it is on); a count so refused changes nothing, the set-up flag
 * included, so a batch of nothing else leaves a set-up package set up. An
 * unknown model number (code 0) selects eCPA, with a message. Species values
 * and the user-level component table stay until FINISHUP: a new package
 * starts with it. An internal failure leaves the package not set up. */
VALDRIN_API void SETPARAMETER(const int32_t* nval, const int32_t* typ, const int32_t* indices,
                              const double* values);
/* Reads nval coded entries into values; unknown codes and entries with an
 * index outside their table read 0; an internal failure gives NaN in all. */
VALDRIN_API void GETPARAMETER(const int32_t* nval, const int32_t* typ, const int32_t* indices, double* values);
/* iopt 1: copy the 6 x 7 matrix of dispersion constants in; otherwise copy
 * it out (NaN in all 42 after an internal failure). */
VALDRIN_API void PCSAFTUCMAT(const int32_t* iopt, double* ucmat);

/* ---- lifecycle ---- */

/* Reads a property-package file and sets its model and the flash storage up
 * (the set-up flag is left as it was on success and cleared when a read
 * fails). Calculations may follow at once, as after PREPARE_PACKAGE, until a
 * parameter changes; a host that tests ISSETUPOK calls PREPARE_PACKAGE
 * after the read. ierr: 0 success; -1 file not found, EISDIR (21) for a
 * folder, EINVAL (22) for a named pipe, device or socket, or the errno value
 * of a file that cannot be opened (each leaves the package and the set-up
 * flag as they were); -1 file ended early (package released); 5010 for a
 * value that cannot be read (a species count below 1 included) or one with
 * which the model cannot be set up (Tc not positive, for example), 5100 for
 * an index outside its table; 5200 for a read stopped by an internal failure
 * (its message also goes to standard output); EFAULT (14) for a null
 * argument (nothing read). A read that fails once the package has begun to
 * change (5010, 5100, 5200, or a file that ends early) puts the pair tables
 * back as they were before it, and nothing is set up from what it left:
 * PREPARE_PACKAGE refuses (ISSETUPOK 0) and keeps the read's reason until a
 * read succeeds or FINISHUP releases the package. An internal failure in
 * PREPARE_PACKAGE or FINISHUP leaves the package not set up; ISSETUPOK then
 * returns 0. */
VALDRIN_API void SETUPPPKG_FROMFILE(const char* file, int32_t* nc, int32_t* ierr, int32_t file_len);
/* Sets the package up for calculations (ISSETUPOK 1), or refuses it with the
 * reason in SETUPDIAGNOSIS: no species; a value the model cannot use (a
 * critical temperature that is not positive; a value of a code the model
 * takes that is not a finite number, named by species or table entry, code
 * and value; an interaction entry with which the model cannot evaluate the
 * package's equimolar mixture at 298.15 K and 1 bar, where it can with the
 * entry's values at 0 (a kij of 1e308), named by entry, code and value; an
 * ion charge beyond 1e10 in magnitude or beyond what the ion's size allows,
 * an ion size given that is not positive; a user-level table
 * that the electrolyte models refuse); or a package-file read that failed
 * since the last read that succeeded or the last FINISHUP. */
VALDRIN_API void PREPARE_PACKAGE(void);
VALDRIN_API int32_t ISSETUPOK(void);
/* Why the last set-up of the model (PREPARE_PACKAGE) or the last
 * package-file read (SETUPPPKG_FROMFILE) failed, kept whether or not
 * ISPRINT_DIAGNOSISINFO is on: the diagnosis lines the set-up wrote
 * ("Species 1 has no usable cubic parameters: the critical pressure -45.99
 * bar is not positive ..."), or the message of the read as it went to
 * standard output (a file not found, not a regular file or not opened; a
 * value, index or count that cannot be taken, or a file that ends early,
 * with the file, line and field), after the set-up's lines where the model
 * refused a value of the file; a line saying so after either routine was
 * stopped by an internal failure. Lines are separated by line feeds,
 * blank-padded to text_len or cut at it. A read that left the package as it
 * was (file not found or not opened) leaves ISSETUPOK as it was too. After a
 * read that failed, the read's reason stays until a read or set-up
 * succeeds: a PREPARE_PACKAGE refused for that read keeps it and adds the
 * line "The package is not set up: the last package file read failed (the
 * reason above); read a good file, or release the package (FINISHUP) and
 * give it again." All blanks when the last set-up or read succeeded, before
 * any, and after FINISHUP; values are in the library's units. */
VALDRIN_API void SETUPDIAGNOSIS(char* text, int32_t text_len);
VALDRIN_API void FINISHUP(void);

/* ---- run control ---- */

VALDRIN_API void CHANGEPACKAGEDIRECTORY(const char* dir, int32_t dir_len);
VALDRIN_API void CHANGEWORKINGDIRECTORY(const char* dir, int32_t dir_len);
/* flag >= 1 opens "DebugInfo_glb.dat" (in the working directory) and writes
 * hints and failure messages to it; flag < 1 stops writing. */
VALDRIN_API void ISPRINT_DIAGNOSISINFO(const int32_t* flag);
VALDRIN_API void ISPLOT_USINGGNUPLOT(const int32_t* flag);

/* ---- properties ----
 * Each calculation export first checks that the package is set up (by
 * PREPARE_PACKAGE, or by SETUPPPKG_FROMFILE, with no parameter changed since)
 * and that nc equals the model's composition length (user-level components
 * under eCPA and ePC-SAFT, species otherwise); when not, it returns the
 * failure status and NaN in every output (FUGACITY: all 16 aux slots too),
 * and writes a message to the diagnosis file while it is on. An nc that is
 * not the package's sizes no write: the arrays of nc entries are then left
 * as the caller passed them. PREPARE_PACKAGE refuses a set-up whose arrays
 * would need more memory than can be allocated. */

/* Compressibility factor, ln phi and derivatives at T [K], P [bar], n [mol].
 * jobtype 0..6 selects the level (each includes the ones before): 0 Z only;
 * 1 + lnphi; 2 + dlnphidP; 3 + dlnphidn; 4 + dlnphidT; 5 + aux slots 1-9
 * (and 15-16 for the models with a permittivity); 6 + aux slots 11-14.
 * Outputs beyond the level keep what the caller passed (eCPA also fills aux
 * slots 1 to 8 below level 5, see the evaluator's notes).
 * reqph: 1 liquid, -1 vapour, 0 lower Gibbs energy, 2 liquid without the
 * density plausibility checks of the cubic models; another value, or a job
 * type outside 0..6, is refused. retroot: 1 found, -1 not found, 2/-2
 * liquid/vapour chosen for reqph 0, 0 no root or refused (Z and every
 * output of the level NaN).
 * dlnphidn(i,j) (nc x nc, column-major) is n_total d ln phi_i / d n_j, a
 * symmetric, dimensionless matrix; dlnphidT [1/K], dlnphidP [1/bar].
 * aux: 16 doubles: UR, HR, AR, GR (all /RT), SR, CPR, CVR (/R), dP/dV
 * [bar/cm3], dP/dT [bar/K], -, Cp, Cv [J/K], speed of sound [m/s],
 * Joule-Thomson coefficient [K/bar], permittivity, squared refractive index;
 * residual properties are those of the amounts given. */
VALDRIN_API void FUGACITY(const int32_t* nc, const int32_t* jobtype, const int32_t* reqph, int32_t* retroot,
                          const double* T, const double* P, const double* n, double* ZFact, double* lnphi,
                          double* dlnphidT, double* dlnphidP, double* dlnphidn, double* aux);
/* Residual F = A_res/(RT) [mol] and its derivatives at T [K], total V [cm3], n:
 * FV, FT, FN[nc], FVV, FVT, FTT, FVN[nc], FTN[nc], FNN[nc x nc]; aux slots 15
 * and 16 get the permittivities under the electrolyte models. V is the
 * model's volume before the volume shift of code 35 (FUGACITY's volume less
 * sum n_i shift_i; docs/models.md). A state that cannot be evaluated (V not
 * above the co-volume included) gives NaN in every output (and in aux slots
 * 15 and 16). */
VALDRIN_API void RESIDFREE(const int32_t* nc, const double* T, const double* V, const double* n, double* F,
                           double* FV, double* FT, double* FN, double* FVV, double* FVT, double* FTT, double* FVN,
                           double* FTN, double* FNN, double* aux);
/* The same quantities split into five term slots: scalars [5], vectors
 * [nc x 5], FNN [nc x nc x 5]. Slots for terms the model does not have are 0
 * (SRK/PR/CPA: 1 cubic, 2 association; PC-SAFT: 1 hard chain, 2 dispersion,
 * 3 association, 4 ions; eCPA: 1 cubic, 2 association, 3 electrostatic, 4
 * the ideal-gas difference of species and user components). A state that
 * cannot be evaluated gives NaN in every slot. */
VALDRIN_API void HELMHOLTZTERMS(const int32_t* nc, const double* T, const double* V, const double* n, double* F,
                                double* FV, double* FT, double* FN, double* FVV, double* FVT, double* FTT,
                                double* FVN, double* FTN, double* FNN);
/* Association site fractions (n_sites = GETPARAMETER code 60 entries each):
 * mt <= 1: the fourth argument is P [bar] and mt the requested root;
 * mt >= 2: it is the total volume [cm3]. The owning component and the sign of
 * each site are written on every call; the fractions are NaN for a state
 * that cannot be evaluated (and every output is 0 or NaN when the call is
 * refused). */
VALDRIN_API void UNBONDED(const int32_t* mt, const int32_t* nc, const double* T, const double* P_or_V,
                          const double* n, int32_t* comp_idx, int32_t* site_sign, double* site_frac);

/* Electrolyte solutions under eCPA (P in Pa). For npts solutions given by
 * molality(npts x nsolutes) [mol/kg water] of solutes 1..nsolutes (user-level
 * components 2, 3, ...; component 1 is water): water activity AW, osmotic
 * coefficient PHI, rational (mean) activity coefficients GAMMA and VAPP
 * [cm3/mol], both npts x nsolutes. VAPP is the solute's partial molar volume
 * (dV/dm of the solution of 1 kg of water), the apparent molar volume only
 * at infinite dilution; the apparent one is (V(m) - V(0))/m with the
 * volumes from FUGACITY's Z (docs/exports.md). The water is the
 * species classed as water (identity 1921 or its CAS number), or else the
 * species of user component 1 when that is one mole of one neutral species.
 * Under another model, before set-up or without water, every output is NaN
 * (the Octave plug-in raises an error under another model); a solution with a
 * negative or non-finite molality, or without a liquid root (none, or one
 * refused: FUGACITY with reqph 1 returns retroot -1 there), has NaN
 * outputs, and every solution has them where pure water has no liquid
 * root. A package of nu user-level components holds at most nu - 1
 * solutes: a larger or negative nsolutes leaves GAMMA and VAPP as passed. */
VALDRIN_API void ACTIVITY(const int32_t* npts, const int32_t* nsolutes, const double* T, const double* P,
                          const double* molality, double* AW, double* PHI, double* GAMMA, double* VAPP);
/* Per-term change of ln phi between pure water and the solution of
 * molalities M (nsolute values) under eCPA (P in Pa): cubic, association,
 * electrostatic and permittivity contributions (one value per user-level
 * component each) and Z_term = ln Z_water - ln Z_mix. The parts are those of
 * the species (each ion a particle of its own), summed over the species of
 * each user component: not the change of FUGACITY's user-level ln phi,
 * which differs by the change of ln(n_species/n_user).
 * The first argument is not read. The water is found as for ACTIVITY. Under
 * another model, without water, with a negative or non-finite molality, or
 * without a liquid root of the solution or of pure water, the outputs are
 * NaN. */
VALDRIN_API void CONTRIBUTIONS(const int32_t* unused, const int32_t* nsolute, const double* T, const double* P,
                               const double* M, double* C_cubic, double* C_assoc, double* C_elec, double* C_perm,
                               double* Z_term);

/* ---- stability test ----
 * Tangent-plane test of nphase given phases (1..5) at T [K]: PhaseFrac
 * [nphase] amounts, PhaseComp [nc x nphase] compositions (each column is
 * divided by its sum; a column without a positive finite sum is bad input).
 * volume_flag <= 0:
 * pressure form at P [bar]; phase_values receives each phase's
 * compressibility factor. volume_flag >= 1: volume form; phase_values holds
 * the volume [cm3] of each phase's amount and P receives the pressure of the
 * tested phase. Outputs: TrialComp [nc] the most unstable trial (sum 1), zy
 * its compressibility factor, tm its modified tangent-plane distance
 * (1 - exp(-tpd) at a converged trial, tpd the distance per mole of trial
 * phase: tpd = -ln(1 - tm); about -1.0e304 where exp(-tpd) passes what a
 * double holds), status 1 stable, 2 unstable, 3 the trial is
 * one of the given phases (its composition on its root: a nearly pure
 * phase's other root is another phase), -1 not tested (package not set up,
 * nc not the package's, bad input, a given phase that cannot be evaluated,
 * or no trial phase that a minimiser evaluated: every trial without a
 * root or a finite distance, or codes -13 and -14 at 0 leaving no
 * minimiser to run; a line on the diagnosis file says so; then tm and zy
 * are NaN, TrialComp is NaN when nc was right, and nothing is written past
 * nc or nphase entries). Every verdict 1, 2 or 3 rests on at least one
 * trial a minimiser evaluated, except that in the pressure form phases that
 * hold one component only are stable with tm 1e10 and TrialComp and zy NaN
 * (each is evaluated on its root of lower Gibbs energy, below which no
 * phase of that component lies); in the volume form they are tested like
 * any other. Every component a given phase holds is tested, however
 * little of it (below 1e-16 too). status -7: stopped by an internal failure
 * (outputs as for -1). info: exit code of the last minimiser run. While the
 * trace level (code -100) is positive the diagnostics are appended to
 * "tangent_trace.dat" in the current directory. */
VALDRIN_API void TANGENTCHECK(const int32_t* volume_flag, const int32_t* nc, const double* T, double* P,
                              const int32_t* nphase, const double* PhaseFrac, const double* PhaseComp,
                              double* phase_values, double* TrialComp, double* zy, double* tm, int32_t* status,
                              int32_t* info);
/* Runs the test of TANGENTCHECK nrep times at each of npts points (T[i],
 * P[i], phase values in column i of phase_values [nphase x npts]) and
 * returns the elapsed time in seconds (steady clock). info[i]: the info of
 * the last run at point i, -99 when the test could not be made, -7 for
 * every point after an internal failure; in the
 * volume form P[i] receives the pressure found. */
VALDRIN_API void TANGENTCHECK_TIMING(const int32_t* volume_flag, const int32_t* nrep, const int32_t* npts,
                                     const double* T, double* P, const int32_t* nc, const int32_t* nphase,
                                     const double* PhaseFrac, const double* PhaseComp, const double* phase_values,
                                     int32_t* info, double* elapsed);
/* ---- saturation points and phase envelope ----
 * Each checks that the package is set up and that nc equals the model's
 * composition length (lnK is not written when it does not). z: feed
 * amounts, any positive scale. ierr: 0 success;
 * 1 no point (a pure feed above its critical temperature, no liquid root, a
 * solve that did not converge, input that cannot describe a state, or a
 * feed that is not stable at the point found: a trial phase below its
 * tangent plane, as of a liquid that separates into two liquids or whose
 * trace separates as a phase of its own, or of a vapour from which another
 * liquid forms first; or one whose stability could not be decided; or a
 * point between two liquids: every point returned has its liquid the denser
 * phase by Z and, where the package gives the molar masses, by mass); 2 no
 * vapour root; 10 a trivial solution (every K within 0.99..1.01 with four
 * or more components, or two phases that are one phase: every ln K within
 * 5e-7 of zero at the same density, two or more components present); -7
 * stopped by an internal failure. On success
 * lnK(i) = ln(y_i/x_i), vapour over liquid; a nearly pure feed (traces
 * beside one component) at the saturation of that component, where its
 * liquid and vapour roots have nearly the same Gibbs energy, is returned at
 * most 1e-6 (in ln T or ln P) from the exact point, on the side where its
 * own root is its root of lower Gibbs energy;
 * otherwise the quantity solved for and lnK are NaN. The quantity solved
 * for starts from its value on entry when that is positive, otherwise from
 * Wilson's correlation; from there, a nearly pure feed (one component 0.999
 * of it or more) gets the point it meets first on its approach from its own
 * phase (the highest dew temperature, the lowest dew pressure, the lowest
 * bubble temperature, the highest bubble pressure). The step limit is the
 * saturation option (code -20). */

/* Bubble-point temperature [K] at P [bar]. */
VALDRIN_API void BUBBLEPOINTTEMPERATURE(const int32_t* nc, double* T, const double* P, const double* z, int32_t* ierr,
                                        double* lnK);
/* Bubble-point pressure [bar] at T [K]. */
VALDRIN_API void BUBBLEPOINTPRESSURE(const int32_t* nc, const double* T, double* P, const double* z, int32_t* ierr,
                                     double* lnK);
/* Dew-point temperature [K] at P [bar]. */
VALDRIN_API void DEWPOINTTEMPERATURE(const int32_t* nc, double* T, const double* P, const double* z, int32_t* ierr,
                                     double* lnK);
/* Dew-point pressure [bar] at T [K]. */
VALDRIN_API void DEWPOINTPRESSURE(const int32_t* nc, const double* T, double* P, const double* z, int32_t* ierr,
                                  double* lnK);
/* Phase envelope of the feed z (at most 30 components) at vapour fraction
 * beta (0: bubble curve, 1: dew curve; written back unchanged), traced from
 * Pinit [bar] on the low-pressure side. The caller provides room for 500
 * entries in T [K], P [bar] and type; npoints entries are written, in trace
 * order, the rest are NaN (type 0). type: 1 critical point, 2 temperature
 * maximum, 3 pressure maximum, 4 converged point or crossing of the
 * temperature grid (150, 152, .. 748 K) or pressure grid (10, 13, .. 907
 * bar), 5 temperature minimum, 6 pressure minimum. status: 0 done (the
 * trace went round, back below Pinit); 1 the step became too short (the
 * trace ended where the curve could not be followed further); 2 the first
 * point did not converge; 3 the 500 entries are full; 4 the input was
 * refused (package not set up, nc not the package's or above 30, beta
 * outside 0..1, a feed or Pinit that is not finite and positive); 5 the
 * curve left the stable envelope of the feed (beyond the last entry the
 * feed splits into a vapour and a liquid before the incipient phase forms,
 * or the incipient phase lies inside its own limit of stability, past a
 * cusp); 6 the curve reached 2000 bar (the last entry lies there); -7 an
 * internal failure (npoints 0). A trace that does not close gives 1, 3, 5
 * or 6 with its points up to there, never 0; at a sharp bend of the curve
 * it follows the curve on past the bend, never back along the line it
 * drew, and it marks each critical point it passes once, where the model's
 * critical conditions hold. At beta 0 or 1, where the first point from
 * Wilson's estimates does not converge or lies off the stable envelope, the
 * trace starts from the feed's bubble (beta 0) or dew (beta 1) temperature
 * at Pinit where one exists (status 2 or 5 with no entries where none
 * does). */
VALDRIN_API void BOUNDARYTRACE(const int32_t* nc, double* beta, const double* z, const double* Pinit,
                               int32_t* npoints, double* T, double* P, int32_t* type, int32_t* status);

/* ---- jobs ----
 * Each job export runs one whole job described in a text job file and writes
 * its report; the package the host has loaded and set up is released at the
 * end of every job (as by FINISHUP), so the host loads it again before
 * anything else. jobfile is used as a file name only: it is looked up as
 * given, then under the working directory. nc is the composition length of
 * the package (one amount per component in every composition of the file).
 * ierr: 0 when both files were opened and the job ran; -1 the job file was
 * found nowhere (no report); the errno value of a failed open (ENAMETOOLONG
 * for a report name or path longer than 256 characters, which is refused,
 * not cut); the errno value of a report that could not be written whole
 * (ENOSPC on a full disk), whatever the job computed; -2 the package is not
 * set up or nc is not its composition length (a line in the report says so);
 * -3 the job was stopped by an internal failure; -5 the report would
 * replace the job file, the package file read last or the open diagnosis
 * file (nothing is written to it); EFAULT (14) a null argument (no job runs,
 * the package stays); -1 (end of file) or 5010 (a value that
 * cannot be read, a required value left null, a negative count, or a row
 * with more numbers than it holds) when the job file could not be read to
 * its end: the report then ends with a line saying that it is incomplete.
 * Beyond these, each job's status: */

/* Phase envelopes of the compositions of the job file; ierr: the envelope
 * status of the last trace (0 done, 1 short step, 2 first point failed, 3
 * point limit, 4 composition refused, 5 left the stable envelope, 6 reached
 * 2000 bar). */
VALDRIN_API void BOUNDARYTRACEWRAPPER(const char* jobfile, const int32_t* nc, int32_t* ierr, int32_t jobfile_len);
/* Bubble or dew points compared with experimental values; ierr: the status
 * of the last saturation point computed (as BUBBLEPOINTPRESSURE). */
VALDRIN_API void SATURATIONWRAPPER(const char* jobfile, const int32_t* nc, int32_t* ierr, int32_t jobfile_len);
/* A property table at T, P states (pressure unit code 0 kPa, 1 bar, 2 atm,
 * 3 MPa) or T, V states (volume unit code 0 cm3, 1 m3, 2 L). */
VALDRIN_API void PHASEPROPSWRAPPER(const char* jobfile, const int32_t* nc, int32_t* ierr, int32_t jobfile_len);
/* Multiphase flashes of the points of the job file (report level 0 blocks
 * only, 1 with a summary table, 2 also with the ln fugacities; pressure unit
 * code 0 kPa, 1 bar, 2 atm, 3 MPa; T, P and nc feed amounts per point). A
 * point with T or P not above 0 is skipped with a line in the report; a feed
 * summing to 1e-20 or less is flashed as 1/nc of each component; a point
 * the flash cannot compute shows no phases and a line with its status. ierr: the
 * iretc of ISOSPLIT for the last point flashed (0 success; its failure codes
 * are negative like some of the common values above, but come with a whole
 * report whose blocks show every point's outcome). */
VALDRIN_API void ISOSPLITWRAPPER(const char* jobfile, const int32_t* nc, int32_t* ierr, int32_t jobfile_len);
/* Regression of kij and cross-association parameters of species 1 and 2 of a
 * two-component package to phase-equilibrium points (at most 450); the
 * fitted values are in the report only. ierr beyond the common values: -4
 * the job file was refused (more than 450 points, a point type outside
 * 0..2, a value of what to fit, objective or composition layout the job
 * does not define) or gives nothing to fit (no point, no point depending on
 * a fitted parameter, every point failing at the start values). */
VALDRIN_API void KIJREGRESS(const char* jobfile, int32_t* ierr, int32_t jobfile_len);
/* Estimation of the pure-component parameters of component 1 (cubic family:
 * b0, Gamma, c1; SAFT family, ePC-SAFT included: segment number, diameter,
 * energy; and the association energy and volume of an associating component
 * under CPA, PC-SAFT and ePC-SAFT) from saturated and isobaric-isothermal
 * data; the results are in the report only. ierr beyond the common values:
 * -1 a data block without data columns, start values beyond e^+-125 or a
 * stage stopped by a trial step beyond it, a last stage not kept (it took
 * a parameter towards 0, or every point fails at its result), nothing to
 * fit, or SRK or PR, which derive b0, Gamma and c1 from Tc, Pc and omega (a
 * report line says so). */
VALDRIN_API void PARAMEST(const char* jobfile, int32_t* ierr, int32_t jobfile_len);

/* ---- multiphase flash ----
 * Isothermal-isobaric flash of the feed z [nc, mol, any positive scale] at
 * T [K] and P [bar] into up to five phases. nc must be the package's
 * composition length. Outputs: nfas phases; beta [5] the amount of each
 * phase in mol (phase fractions times the feed total); x [nc x 5] the mole
 * fractions of each phase; phasetype [5] -1 vapour, +1 liquid; beyond nfas
 * phasetype, beta and the columns of x are 0. Phases come vapour first,
 * then liquids by decreasing compressibility factor, with water-, alcohol-
 * and glycol-rich liquids last. The algorithm
 * and tolerances are the options of codes -1 to -19; they choose the route,
 * not the answer: every route's result is returned only where its phases
 * are distinct and no trial lies below their tangent plane by more than the
 * threshold of code -15, and is split on where one does; in every success
 * the ln f of each component the feed holds agree between the phases within
 * ten times the tolerance of code -6, however small its fraction. iretc: 0
 * success; -1 not converged (no route of the flash found a stable split:
 * the option's route, the fixed-structure and the multiphase flash, the
 * default's route, then the feed split with its stability test's trial);
 * -2 a phase could not be evaluated or a split step failed;
 * -3 the stability test could not be made; -4 bad input (package not set
 * up, nc not the package's, T or P not finite and positive, a feed amount
 * negative or not finite, a feed without amount); -6 the phases failed the
 * closing equilibrium check (also ln f of a component the feed holds apart
 * by more than ten times the tolerance of code -6); -7 stopped by an
 * internal failure; -100, -101,
 * -102 the phase-amount solution failed. On failure nfas is 0, phasetype 0 and beta and x NaN (x is not
 * touched when nc is not the package's). While the trace level (code -100)
 * is positive the diagnostics are appended to "isosplit_trace.dat" and every
 * fugacity evaluation to "ppkg.dat" in the current directory. */
VALDRIN_API void ISOSPLIT(const int32_t* nc, const double* T, const double* P, const double* z, int32_t* nfas,
                          double* beta, double* x, int32_t* phasetype, int32_t* iretc);
/* Runs the flash of ISOSPLIT nrep times at each of npts points (T[i], P[i],
 * the same feed) and returns the elapsed time in seconds (steady clock).
 * iretc[i]: the status of the last run at point i (0 when nrep < 1, -4 for
 * every point when the package or nc does not fit, -7 for every point after
 * an internal failure). */
VALDRIN_API void ISOSPLIT_TIMING(const int32_t* nrep, const int32_t* npts, const double* T, const double* P,
                                 const int32_t* nc, const double* z, int32_t* iretc, double* elapsed);
/* ---- binary phase diagrams ----
 * ISOTDIAGRAM: the P-x-y diagram of a two-component package at T [K];
 * ISOPDIAGRAM: the T-x-y diagram at P [bar]. The y arrays hold pressures in
 * bar (ISOTDIAGRAM) or temperatures in K (ISOPDIAGRAM). Three lines, each a
 * point count and three arrays of npmax entries (x: mole fraction of
 * component 1 in the first phase, the liquid; w: in the second phase, the
 * vapour, or the second liquid on the liquid-liquid line; y): the first
 * vapour-liquid line (n_vle1, X1, W1, Y1), the liquid-liquid line (n_lle,
 * XL, WL, YL) and the second vapour-liquid line (n_vle2, X2, W2, Y2). Every
 * point is two phases in equilibrium, each on its root, with no third phase
 * below their tangent plane. The range: 0.001 to 1000 bar (ISOTDIAGRAM),
 * from 0.4 times the lower critical temperature upwards (ISOPDIAGRAM). A
 * line ends at a pure component (its saturation point), at its critical
 * point (x = w, between its last two solved points, nothing beyond it), on a
 * bound of the range (its last point solved there), at the first point where
 * a third phase is stable (its two phases at that three-phase point), or
 * where the trace stopped (npmax points, or a step too short near a
 * critical point). Lines start at the pure components' saturation points (at
 * 0.001 bar beside a component whose saturation pressure lies below), at a
 * split on the bound where two phases persist (1000 bar, or the lowest
 * temperature), at a three-phase point, and, when both components are
 * supercritical at P, at splits found between 0.9 times the lower and 1.1
 * times the higher critical temperature (traced both ways); a closed region
 * that touches none of these is not looked for. From a three-phase point
 * all three lines start at it: the first vapour-liquid line with the liquid
 * poorer in component 1, the liquid-liquid line with both liquids, the
 * second with the richer liquid. The liquid-liquid line holds two liquids
 * (each with a liquid root); a region whose lighter phase is vapour-like (has
 * no liquid root) at any of its points is a vapour-liquid line, also where
 * that phase turns dense without a critical point. Each region is returned
 * once. Entries beyond a count are NaN. X3, Y3, W3: the three-phase
 * point (liquid-liquid-vapour): X3 the smallest and W3 the largest mole
 * fraction of component 1 among its phases, Y3 its P or T; X3 = 0 and Y3, W3
 * NaN when there is none.
 * NSCRIT: 1 when component 1 has a saturation point at the given T or P,
 * plus 2 when component 2 has one. smax: the largest tracing step (0.5 is
 * customary); npmax: the room of each array, 1 to 1000 (100 is customary).
 * IRES: 0 success; 1, 2 or 3 a vapour-liquid line has an azeotrope (its
 * phases change order in x) and the azeotrope solve failed (1 one root, 2
 * left the composition range, 3 no convergence; the lines are returned); 4 a
 * third phase appeared on a line and no three-phase point could be solved
 * there (one whose three phases have equal ln f and no phase below their
 * plane; the line stops at its last stable point); 5 the three-phase point
 * was solved but at least one of the three lines from it could not be
 * traced (its count is 0 or 1; the others are returned); 6 a further line or
 * three-phase point was found than the three lines and the one point hold
 * (it is not returned); 7 a line stopped at npmax points before its end (the
 * rest of its region is missing; a larger npmax holds it; it stands before
 * 4); -1 no diagram (no
 * line and no three-phase point: both components supercritical at T with no
 * two phases at 1000 bar, or nothing found in the range): counts 0;
 * -2 the input was refused (package not set up or not of two components, T
 * or P or smax not finite and positive, npmax outside 1..1000): counts 0,
 * and the arrays are left untouched when npmax is outside its range; -7
 * stopped by an internal failure: counts 0 and every array NaN. */
VALDRIN_API void ISOTDIAGRAM(const double* T, int32_t* n_vle1, double* X1, double* W1, double* Y1, int32_t* n_lle,
                             double* XL, double* WL, double* YL, int32_t* n_vle2, double* X2, double* W2, double* Y2,
                             double* X3, double* Y3, double* W3, int32_t* NSCRIT, int32_t* IRES, const double* smax,
                             const int32_t* npmax);
VALDRIN_API void ISOPDIAGRAM(const double* P, int32_t* n_vle1, double* X1, double* W1, double* Y1, int32_t* n_lle,
                             double* XL, double* WL, double* YL, int32_t* n_vle2, double* X2, double* W2, double* Y2,
                             double* X3, double* Y3, double* W3, int32_t* NSCRIT, int32_t* IRES, const double* smax,
                             const int32_t* npmax);
/* ---- ternary phase diagram ----
 * TRIANGLEMAP: the phase diagram of a three-component package at T [K] and
 * P [bar]. nr_3p: the number of three-phase triangles (at most 10); vertex
 * 1, 2 and 3 of triangle r are column r of p1xyz, p2xyz and p3xyz [3 x 10,
 * column-major, mole fractions]: vertices 1 and 2 are the ends (in the order
 * of tl_p1 and tl_p2) of the tie line through which the tracing first
 * reached the triangle (the last one of the region that ran into it),
 * vertex 3 the third phase; no order of composition (which region reaches a
 * triangle first decides it). nr_tl: the number of two-phase regions traced
 * (at most 9); idx_tl [10]: entry 1 is 1 and region r holds the tie
 * lines idx_tl(r) to idx_tl(r + 1) - 1 (entries beyond nr_tl + 1 are 0);
 * the left and right ends of tie line t are column t of tl_p1 and tl_p2
 * [3 x 200]. A region that ended at a plait point has a last tie line with
 * equal ends; one that ran into a three-phase triangle ends at its side, and
 * no tie line lies inside a triangle (none has a third phase below its
 * tangent plane); each region is returned once. Columns beyond the counts
 * are NaN. The caller provides exactly
 * this room. Refused input (package not set up or not of three components,
 * T or P not finite and positive) and an internal failure give nr_3p = -1,
 * nr_tl = -1, idx_tl all 0 and NaN in every column. */
VALDRIN_API void TRIANGLEMAP(const double* T, const double* P, int32_t* nr_3p, double* p1xyz, double* p2xyz,
                             double* p3xyz, int32_t* nr_tl, int32_t* idx_tl, double* tl_p1, double* tl_p2);

/* ---- interfacial tension ----
 * Planar interfacial tension st [mN/m] between the two coexisting phases of
 * the feed n [nc, mol, any positive scale] at T [K] by density-gradient
 * theory with geometric-mean cross influence parameters; the influence
 * parameter of each component is parameter code 501 [J m5 mol-2] of its
 * species and must be positive for every component present. Under eCPA and
 * ePC-SAFT a salt takes it from its ions by the same geometric-mean rule,
 * sqrt(c) = sum_s nu_s sqrt(c_s) (NaCl: (sqrt c_Na + sqrt c_Cl)^2), the
 * gradient energy of ions that move together; every ion needs its code 501.
 * For a brine take 11: docs/exports.md (Brines) gives every method's figures
 * there. The phases come from a flash at P
 * [bar] (nc >= 2, P >= 1e-10), otherwise from the bubble point of the feed at
 * T; when P <= 0 on entry, P receives the bubble pressure on success. iopt:
 * the path method. The geometric-mean methods follow the path on which
 * mu_i - mu_i,bulk = sqrt(c_i) lambda, the density profile of the interface,
 * and return the gradient-theory tension: 11 equal-step (npmax points
 * equally spaced in s = sum sqrt(c_i) rho_i, trapezoid rule; low by about
 * 1.2/(npmax - 1)^2 of the tension, so below 1e-5 at npmax 500, but -28 % at
 * npmax 3, returned as success), 10 adaptive (0.2 to 0.3 % low whatever
 * npmax). The other methods integrate along straight paths chosen in
 * advance: for a mixture their st is an upper bound of the tension (+1 to
 * +6 % for 0 and 1, +10 to +40 % for 20 in methane + n-butane), for one
 * component the tension itself: 0 adaptive tpd path (bulk phase, saddle
 * point, bulk phase; also every code not listed), 1 equal-step tpd path, 20
 * equal-step linear path. Liquid-liquid interfaces of associating mixtures
 * (water with a hydrocarbon) are often out of reach of the geometric-mean
 * methods: both stop with -1 where s turns back along the path (no density
 * profile of gradient theory does; so it does beside a gas that gathers in
 * the interface, water + methane with or without a salt), 11 also with -2
 * or -10; CAPILLARY_BETA with a fitted beta > 0 is the method
 * there. Within a few hundredths of a bar of a mixture critical point
 * the flash finds the feed stable (code -15) and the status is 1. The bulk
 * phases and the path are taken at the model's volume before the volume
 * shift (code 35), as RESIDFREE takes it, so the shift changes no tension
 * (1, 11, 20 within 1e-8; the adaptive paths 0 and 10, which place their
 * points by tests on the bulk phases' last digits, within 7e-6 and 1e-7, as
 * between feeds that differ in their 15th digit), and denpath holds the
 * densities of that volume. docs/exports.md has the
 * tables. npmax: the columns of denpath [(nc + 1) x npmax, column-major], at
 * least 8 for the adaptive tpd path, 4 for the equal-step tpd and adaptive
 * geometric-mean paths, 3 for the equal-step geometric-mean path and 2 for
 * the linear path; the adaptive geometric-mean path stores up to 451 points.
 * On success npcal columns (z [1e-10 m], rho_1 .. rho_nc [mol/m3]) are
 * written and the rest of denpath is 0. ierr: 0 success (also coinciding phases, st 0); 1 no two
 * phases (the flash at P found another phase count, or the bubble point
 * failed); -1 a path solve did not converge, or (iopt 10, 11) the path turns back in s (the diagnosis file
 * says which); -2 a phase or path point could
 * not be evaluated; -4 bad input (package not set up, nc not the package's,
 * T not finite and positive, P not finite, an amount negative or not finite
 * or all zero, an influence parameter missing, npmax too small for the
 * method or too large to store); -10 the phases are not stable ends of the
 * path; -20 the path needed more points than npmax; -100 the
 * grand-potential difference turned negative inside the path; 10000 the
 * continuation of the adaptive geometric-mean path failed; -7 stopped by an
 * internal failure; any other value: the flash's own failure code. On
 * failure st is NaN, npcal 0 and P unchanged; denpath is all zero when the
 * input was accepted and untouched when it was refused. */
VALDRIN_API void CAPILLARY(const int32_t* nc, const double* T, double* P, const double* n, double* st,
                           const int32_t* iopt, const int32_t* npmax, int32_t* npcal, double* denpath, int32_t* ierr);

/* Interfacial tension by density-gradient theory with the cross influence
 * parameters c_ij = (1 - beta_ij) sqrt(c_i c_j), the density profile resolved
 * by orthogonal collocation on a domain whose length grows until the gradient
 * and bulk parts of the grand-potential functional balance. The two bulk
 * phases come from a flash of the feed n (mol) at T (K) and P (bar), or from
 * the bubble point of the feed when P is below 1e-10 (P is never written).
 *
 * ST_COLLOC: c_pure the influence parameters (J m5 mol-2, positive for every
 * component in the feed), beta nc x nc (column-major; the general scheme
 * uses its symmetric part), length the first domain length in nm on entry
 * and the last on return, scheme 1 the general scheme (any nc) and any other
 * value the two-component Newton scheme (nc = 2; only beta(1,2) is used),
 * step_tol the converged sum of squared density steps (mol2/m6), length_tol
 * the relative balance of the continuation. st is the tension from the
 * functional and st_gm from the geometric-mean formula (mN/m). npts (at least
 * 3) is clamped to 205 and written back; the general scheme needs
 * nc x npts <= 420. The caller provides history (12 x 501), zcoord
 * (npts + 201), profile (nc x (npts + 201)), integrand (npts) and gradients
 * (nc x npts); nrec receives the records written to history (one per domain
 * length and a closing one whose field 12 is the total iteration count).
 *
 * ierr: 0 done; 1 no two coexisting phases (the flash found another phase
 * count, or the bubble point failed) or the flash's own failure code mapped
 * to 1; 10 a profile solve did not converge; 100 the length step became too
 * small or the continuation exceeded 500 lengths, or the profile it stopped
 * on is not solved (st_gm more than 5 % below st; 1 % where a component is
 * present in one bulk phase only, a salt beside its vapour), or, with
 * geometric-mean cross parameters (beta 0), the geometric-mean path between
 * the phases turns back, where no profile joins them (CAPILLARY's iopt 10
 * and 11 refuse with -1 there; the diagnosis file says so); 1000 the model could not
 * evaluate a state of the profile; 10000 the domain grew beyond 50 nm; -4 bad
 * input (package not set up, nc not the package's, T, P, c_pure, beta, length
 * or tolerances unusable, npts below 3, nc x npts above 420, nc not 2 for the
 * two-component scheme); -100 an amount negative or not finite, or their sum
 * below 1e-30; -7 stopped by an internal failure. On failure st and st_gm are NaN; the arrays are written only
 * on success (history up to the failing length). */
VALDRIN_API void ST_COLLOC(const int32_t* nc, const double* T, const double* P, const double* n,
                           const double* c_pure, const double* beta, double* length, const int32_t* scheme,
                           const double* step_tol, const double* length_tol, double* st, double* st_gm,
                           double* history, int32_t* npts, double* zcoord, double* profile, double* integrand,
                           double* gradients, int32_t* nrec, int32_t* ierr);

/* The geometric-mean collocation tension (mN/m) with the package's influence
 * parameters (code 501) and the cross-influence matrix beta (nc x nc,
 * column-major): the general scheme of ST_COLLOC with 55 nodes from a 0.5 nm
 * domain, so at most 7 components; st is ST_COLLOC's st_gm. With beta 0 it
 * is the tension CAPILLARY's geometric-mean methods approach (within 1e-5
 * of iopt 11 at npmax 500); a beta > 0 of an unlike pair is what reaches
 * liquid-liquid interfaces of associating mixtures. Near a critical point
 * the interface outgrows the 50 nm domain (ierr 10000). For a brine (a salt
 * absent from the vapour) a profile whose functional and geometric-mean
 * estimates differ by more than 1 % is not solved and is refused (100),
 * which happens in about half of the brines tried; take CAPILLARY with
 * iopt 11 there. ierr as ST_COLLOC; st NaN on failure. */
VALDRIN_API void CAPILLARY_BETA(const int32_t* nc, const double* T, const double* P, const double* n,
                                const double* beta, double* st, int32_t* ierr);

#ifdef __cplusplus
}
#endif

#endif /* VALDRIN_H */
