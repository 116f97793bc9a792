function test_property_commands ()
  % The property commands in the plug-ins' units: derivatives against
  % central differences of the commands themselves, thermodynamic identities
  % between the outputs, agreement between the T, P route (FUGACITY,
  % STATEFUNCS) and the T, V route (RESIDFREE), a closed-form check of SRK,
  % the output forms, phase options and site fractions.
  % The identities below are those of an equation of state without volume
  % translation; the shift of methanol is checked on its own at the end.
  vt_cpa_package ();
  SHIFTALPHA (2, 0);
  PREPARE_PACKAGE ();
  states = {320, 5e5, [2 1 0.5], 1;     % liquid
            400, 1e5, [0.1 0.2 3], -1;  % vapour
            350, 50e5, [1 1 1], 0};     % lower Gibbs energy
  for k = 1:rows (states)
    check_state (states{k, :}, sprintf ("CPA state %d", k));
  end
  check_output_forms (states{1, :});
  check_phase_options ();
  check_sites_cpa ();
  check_volume_shift ();
  RELEASE_PACKAGE ();

  vt_pcsaft_package ();
  PREPARE_PACKAGE ();
  check_state (300, 20e5, [1 2], 1, "PC-SAFT liquid");
  check_state (250, 5e5, [3 0.01], -1, "PC-SAFT vapour");
  [ns, CompIdx, SiteSign, SiteFrac] = UNBONDED (300, 20e5, [1 2]);
  vt_check (ns == 0 && isequal (size (CompIdx), [0 1]) && isequal (size (SiteSign), [0 1])
            && isequal (size (SiteFrac), [0 1]), "no association sites: ns 0 and three 0 x 1 vectors");
  % The library has no activities under PC-SAFT (NaN in C): the command says so.
  vt_expect_error ("ACTIVITY", 4, {298.15, 1e5, [0.5 1 2], [0.1 0.2 0.3]},
                   ["The activities are computed under eCPA only; the model in use is 100 (CHOOSEAMODEL() gives 10 " ...
                    "for eCPA)\n"], "ACTIVITY under PC-SAFT");
  RELEASE_PACKAGE ();

  check_srk_closed_form ();
  check_activity ();
end

% ---- water activity and activity coefficient of NaCl with eCPA, the water
% being user component 1 (no command gives a species identity), against the
% fugacity coefficients of the user components: ln a_w = ln x_w + ln phi_w -
% ln phi_w(pure water), and differences of ln gamma between two brines equal
% half the differences of ln(x phi) of the salt less 2 ln x of one ion (the
% rational coefficient of each ion refers to the ion's mole fraction among
% the species water, Na+, Cl-). The salt's own ln phi diverges at infinite
% dilution, so the dilute brine of 1e-6 mol/kg serves as the common reference.
function check_activity ()
  vt_ecpa_package ();
  PREPARE_PACKAGE ();
  kg = 55.5093005604272;   % mol of water in 1 kg
  T = 298.15; P = 1e5; m = [0 1e-6 0.1 1 3];
  [AW, PHI, GAMMA, VAPP] = ACTIVITY (T, P, m);
  vt_check (isequal ([AW(1) PHI(1) GAMMA(1)], [1 1 1]), "ACTIVITY: pure water");
  vt_check (all (diff (AW) < 0) && all (isfinite (VAPP)), "ACTIVITY: water activity falls with the molality");
  vt_check (abs (log (GAMMA(2))) < 1e-2 && log (GAMMA(2)) < 0, "ACTIVITY: ln gamma tends to 0 from below");
  [Z0, FUG0, IC0] = FUGACITY (T, P, [kg 0], 1);
  salt = @(FUG, mk) FUG(2) + log (mk / (kg + mk)) - 2 * log (mk / (kg + 2 * mk));
  [Z, FUGr, IC] = FUGACITY (T, P, [kg m(2)], 1);
  ln_salt_ref = salt (FUGr, m(2));
  for k = 3:numel (m)
    n = [kg m(k)];
    [Z, FUG, IC] = FUGACITY (T, P, n, 1);
    vt_check (IC == 1, sprintf ("FUGACITY of the %g molal brine: liquid root", m(k)));
    vt_near (log (AW(k)), log (kg / sum (n)) + FUG(1) - FUG0(1), 1e-8, 1e-12,
             sprintf ("ACTIVITY at %g mol/kg: water activity from FUGACITY", m(k)));
    vt_near (log (GAMMA(k)) - log (GAMMA(2)), (salt (FUG, m(k)) - ln_salt_ref) / 2, 1e-8, 1e-10,
             sprintf ("ACTIVITY at %g mol/kg: activity coefficient from FUGACITY", m(k)));
    % The osmotic coefficient from the water activity.
    vt_near (PHI(k), -kg * log (AW(k)) / (2 * m(k)), 1e-12, 0, sprintf ("ACTIVITY at %g mol/kg: PHI", m(k)));
  end
  % Solutions without a result are an error that says why, not NaN: water
  % without a liquid root, a solution without one, a list for no solute.
  vt_expect_error ("ACTIVITY", 4, {640, 1e5, [0.5 1]},
                   ["Pure water (component 1) has no liquid root at 640 K and 100000 Pa: the activities need the " ...
                    "liquid solution and its liquid water\n"], "ACTIVITY without liquid water");
  vt_expect_error ("ACTIVITY", 4, {T, P, [1 1e300]},
                   ["Solution 2 (row 2 of the molality lists) has no liquid root at 298.15 K and 100000 Pa (there " ...
                    "is none, or the one there is refused): its activities cannot be computed\n"],
                   "ACTIVITY of a solution without a liquid root");
  vt_expect_error ("ACTIVITY", 4, {T, P, [1 2], [1 2]},
                   "2 molality lists are given; the package has 1 solute (user components 2 to 2)\n",
                   "ACTIVITY with a list for no solute");
  RELEASE_PACKAGE ();
end

% ---- one state: derivatives and identities
function check_state (T, P, n, phase, label)
  R = 8.31446215927544;
  nt = sum (n);
  nc = numel (n);
  [Z, FUG, FUGX, FUGP, FUGT, IC] = FUGACITY (T, P, n, phase);
  vt_check (abs (IC) >= 1, [label ": a root was found"]);

  % Central differences of the command itself.
  lnphi = @(t, p, m) fug_only (t, p, m, phase);
  hT = 1e-4 * T;
  hP = 1e-4 * P;
  vt_near (FUGT, T * (lnphi (T + hT, P, n) - lnphi (T - hT, P, n)) / (2 * hT), 1e-6, 1e-8, [label ": FUGT"]);
  vt_near (FUGP, P * (lnphi (T, P + hP, n) - lnphi (T, P - hP, n)) / (2 * hP), 1e-6, 1e-8, [label ": FUGP"]);
  fd = zeros (nc);
  for j = 1:nc
    h = 1e-4 * n(j);
    up = n; up(j) += h;
    dn = n; dn(j) -= h;
    fd(:, j) = nt * (lnphi (T, P, up) - lnphi (T, P, dn)) / (2 * h);
  end
  vt_near (FUGX, fd, 1e-5, 1e-7, [label ": FUGX"]);

  % Identities: symmetry and Gibbs-Duhem of FUGX; the pressure and
  % temperature derivatives of G_res/RT = sum n ln phi.
  vt_near (FUGX, FUGX', 1e-9, 1e-11, [label ": FUGX symmetric"]);
  vt_near (n * FUGX, zeros (1, nc), 0, 1e-10 * nt, [label ": Gibbs-Duhem"]);
  vt_near (n * FUGP, nt * (Z - 1), 1e-10, 1e-12, [label ": sum n FUGP = n (Z - 1)"]);

  [UR, HR, AR, GR, SR, CPR, CVR, DPDV, DPDT, STPM, SRI, RPH] = STATEFUNCS (T, P, n, phase);
  vt_check (RPH == IC, [label ": STATEFUNCS root"]);
  vt_near (GR, n * FUG, 1e-10, 1e-12, [label ": GR = sum n ln phi"]);
  vt_near (HR, -n * FUGT, 1e-9, 1e-11, [label ": HR = -sum n T d ln phi/dT"]);
  vt_near (HR - UR, nt * (Z - 1), 1e-9, 1e-11, [label ": HR - UR = n (Z - 1)"]);
  vt_near (SR, HR - GR, 1e-9, 1e-11, [label ": SR = HR - GR"]);
  lnZ = @(p) log (z_only (T, p, n, phase));
  % d ln Z/d ln P = 1 - 1/DPDV (close to 1 for a liquid, so compared in this form).
  vt_near (1 - 1 / DPDV, P * (lnZ (P + hP) - lnZ (P - hP)) / (2 * hP), 1e-6, 1e-8, [label ": DPDV from Z(P)"]);
  vt_near (CPR - CVR, nt * Z * DPDT^2 / DPDV - nt, 1e-8, 1e-10, [label ": CPR - CVR"]);

  % The T, V route at the volume of the state.
  V = nt * Z * R * T / P;
  [F, FV, FT, FN, FVV, FVT, FTT, FVN, FTN, FNN, EPS] = RESIDFREE (T, V, n);
  % The pressure at the root volume, as the volume error it implies (a
  % liquid's pressure is steep in V).
  vt_near ((R * T * (nt / V - FV) / P - 1) / DPDV, 0, 0, 1e-11, [label ": P from FV"]);
  vt_near (FN - log (Z), FUG, 1e-9, 1e-11, [label ": ln phi = FN - ln Z"]);
  vt_near (-T * FT, UR, 1e-9, 1e-11, [label ": UR = -T FT"]);
  vt_near (F - nt * log (Z), AR, 1e-9, 1e-11, [label ": AR = F - n ln Z"]);
  dPdT = R * (nt / V - FV) - R * T * FVT;
  vt_near (DPDT, T / P * dPdT, 1e-9, 0, [label ": DPDT from FV, FVT"]);
  dPdV = -R * T * (nt / V^2 + FVV);
  vt_near (DPDV, -V / P * dPdV, 1e-9, 0, [label ": DPDV from FVV"]);
  vt_check (isequal (size (EPS), [2 1]), [label ": eleventh output"]);

  % Derivatives of RESIDFREE against its own central differences (V in m3).
  hV = 1e-6 * V;
  [Fp, FVp, FTp, FNp] = RESIDFREE (T, V + hV, n);
  [Fm, FVm, FTm, FNm] = RESIDFREE (T, V - hV, n);
  vt_near (FV, (Fp - Fm) / (2 * hV), 1e-6, 1e-6 * abs (F) / V, [label ": FV"]);
  vt_near (FVV, (FVp - FVm) / (2 * hV), 1e-6, 1e-6 * abs (FV) / V, [label ": FVV"]);
  vt_near (FVN, (FNp - FNm) / (2 * hV), 1e-6, 1e-8 / V, [label ": FVN"]);
  [Fp, FVp, FTp, FNp] = RESIDFREE (T + hT, V, n);
  [Fm, FVm, FTm, FNm] = RESIDFREE (T - hT, V, n);
  vt_near (FT, (Fp - Fm) / (2 * hT), 1e-6, 1e-10, [label ": FT"]);
  vt_near (FVT, (FVp - FVm) / (2 * hT), 1e-6, 1e-8 * abs (FV) / T, [label ": FVT"]);
  vt_near (FTT, (FTp - FTm) / (2 * hT), 1e-6, 1e-12, [label ": FTT"]);
  vt_near (FTN, (FNp - FNm) / (2 * hT), 1e-6, 1e-10, [label ": FTN"]);
  fN = zeros (nc, 1);
  fNN = zeros (nc);
  for j = 1:nc
    h = 1e-5 * n(j);
    up = n; up(j) += h;
    dn = n; dn(j) -= h;
    [Fp, FVp, FTp, FNp] = RESIDFREE (T, V, up);
    [Fm, FVm, FTm, FNm] = RESIDFREE (T, V, dn);
    fN(j) = (Fp - Fm) / (2 * h);
    fNN(:, j) = (FNp - FNm) / (2 * h);
  end
  vt_near (FN, fN, 1e-6, 1e-9, [label ": FN"]);
  vt_near (FNN, fNN, 1e-5, 1e-8, [label ": FNN"]);
  vt_near (FNN, FNN', 1e-10, 1e-12, [label ": FNN symmetric"]);
end

function f = fug_only (T, P, n, phase)
  [Z, f, IC] = FUGACITY (T, P, n, phase);
end

function Z = z_only (T, P, n, phase)
  [Z, IC] = FUGACITY (T, P, n, phase);
end

% ---- the output forms give the same numbers
function check_output_forms (T, P, n, phase)
  [Z6, FUG6, FUGX6, FUGP6, FUGT6, IC6] = FUGACITY (T, P, n, phase);
  [Z2, IC2] = FUGACITY (T, P, n, phase);
  [Z3, FUG3, IC3] = FUGACITY (T, P, n, phase);
  [Z4, FUG4, FUGX4, IC4] = FUGACITY (T, P, n, phase);
  [Z5, FUG5, FUGX5, FUGP5, IC5] = FUGACITY (T, P, n, phase);
  vt_check (isequal ([Z2 Z3 Z4 Z5], Z6 * ones (1, 4)) && isequal ([IC2 IC3 IC4 IC5], IC6 * ones (1, 4)),
            "FUGACITY: Z and IC in every form");
  vt_check (isequal (FUG3, FUG6) && isequal (FUG4, FUG6) && isequal (FUGX4, FUGX6) && isequal (FUGP5, FUGP6),
            "FUGACITY: arrays in every form");
  vt_check (isequal (size (FUG6), [3 1]) && isequal (size (FUGX6), [3 3]) && isequal (size (FUGT6), [3 1]),
            "FUGACITY: shapes");
  % The composition may be a row or a column.
  [Zc, FUGc] = deal_two (T, P, n', phase);
  vt_check (Zc == Z6 && isequal (FUGc, FUG6), "composition as a column");
  % Mole numbers reach the library unnormalised: amounts scale F, not ln phi.
  F1 = RESIDFREE (T, 1e-4, n);
  F2 = RESIDFREE (T, 2e-4, 2 * n);
  vt_near (F2, 2 * F1, 1e-12, 0, "RESIDFREE: F is extensive");
  [F, FV, FT, FN] = RESIDFREE (T, 1e-4, n);
  [Fa, FVa, FTa, FNa, FVV, FVT, FTT, FVN, FTN, FNN] = RESIDFREE (T, 1e-4, n);
  vt_check (F == F1 && isequal ([F FV FT], [Fa FVa FTa]) && isequal (FN, FNa), "RESIDFREE: forms agree");
  u = cell (1, 12);
  [u{:}] = STATEFUNCS (T, P, n, phase);
  one = STATEFUNCS (T, P, n, phase);
  vt_check (one == u{1} && u{12} == IC6, "STATEFUNCS: one output is UR; RPH last");
end

function [Z, FUG] = deal_two (T, P, n, phase)
  [Z, FUG, IC] = FUGACITY (T, P, n, phase);
end

function check_phase_options ()
  T = 320; P = 5e5; n = [2 1 0.5];
  % Whole numbers beyond -1..1 act as the nearest end (a fraction is refused
  % before the library is called: the argument checks).
  pairs = {5, 1; -3, -1};
  for k = 1:rows (pairs)
    [Za, FUGa, ICa] = FUGACITY (T, P, n, pairs{k, 1});
    [Zb, FUGb, ICb] = FUGACITY (T, P, n, pairs{k, 2});
    vt_check (Za == Zb && isequal (FUGa, FUGb) && ICa == ICb,
              sprintf ("phase option %g acts as %d", pairs{k, 1}, pairs{k, 2}));
  end
  [Zv, ICv] = FUGACITY (T, P, n, -1);
  [Zl, ICl] = FUGACITY (T, P, n, 1);
  vt_check (Zv > Zl, "the vapour root lies above the liquid root");
end

% ---- site fractions of the associating package
function check_sites_cpa ()
  [ns, CompIdx, SiteSign, SiteFrac] = UNBONDED (320, 5e5, [2 1 0.5], 1);
  vt_check (ns == RAWPARAMETER (60, 0) && ns > 0, "UNBONDED: ns is the package's site count");
  vt_check (isequal (size (CompIdx), [ns 1]) && all (CompIdx == fix (CompIdx)) && all (CompIdx >= 1 & CompIdx <= 2),
            "UNBONDED: sites of water and methanol, whole numbers");
  vt_check (all (SiteSign == fix (SiteSign)), "UNBONDED: signs are whole numbers");
  vt_check (all (SiteFrac > 0 & SiteFrac < 1), "UNBONDED: liquid site fractions in (0, 1)");
  [nv, CompV, SignV, FracV] = UNBONDED (400, 1e3, [2 1 0.5], -1);
  vt_check (all (FracV > 0.99 & FracV <= 1) && all (FracV > SiteFrac), "UNBONDED: a dilute gas is nearly unbonded");
end

% ---- the volume shift, given in cm3/mol, moves ln phi_i by P c_i/(R T) and
% Z by P sum(n c)/(n R T) with c in m3/mol
function check_volume_shift ()
  R = 8.31446215927544;
  T = 320; P = 5e5; n = [2 1 0.5];
  [Z0, FUG0, IC0] = FUGACITY (T, P, n, 1);
  SHIFTALPHA (2, 1.5);
  PREPARE_PACKAGE ();
  [Z1, FUG1, IC1] = FUGACITY (T, P, n, 1);
  c = [0; 1.5e-6; 0];
  vt_near (FUG1 - FUG0, P * c / (R * T), 1e-9, 1e-14, "SHIFTALPHA: ln phi moves by P c/(R T)");
  vt_near (Z1 - Z0, P * (n * c) / (sum (n) * R * T), 1e-9, 1e-14, "SHIFTALPHA: Z moves by P C/(n R T)");
  SHIFTALPHA (2, 0);
  PREPARE_PACKAGE ();
end

% ---- SRK of a pure component in closed form: Pc reaches the library in bar
function check_srk_closed_form ()
  R = 8.31446215927544;
  Tc = 369.83; Pc = 4.248e6; w = 0.1523;
  CHOOSEAMODEL (2);
  SPECIESCOUNT (1);
  TCPCOMEGA (1, Tc, Pc, w);
  PREPARE_PACKAGE ();
  m = 0.48 + 1.574 * w - 0.176 * w^2;
  for s = {300, 1e5, -1; 300, 2e6, 1; 250, 3e5, 1}'
    [T, P, phase] = s{:};
    a = 0.42748 * R^2 * Tc^2 / Pc * (1 + m * (1 - sqrt (T / Tc)))^2;
    b = 0.08664 * R * Tc / Pc;
    A = a * P / (R * T)^2;
    B = b * P / (R * T);
    z = roots ([1, -1, A - B - B^2, -A * B]);
    z = sort (real (z(abs (imag (z)) < 1e-12 & real (z) > B)));
    if (phase < 0)
      z = z(end);
    else
      z = z(1);
    end
    lnphi = z - 1 - log (z - B) - A / B * log (1 + B / z);
    [Z, FUG, IC] = FUGACITY (T, P, 1, phase);
    label = sprintf ("SRK propane at %g K, %g Pa", T, P);
    vt_near (Z, z, 1e-10, 0, [label ": Z"]);
    vt_near (FUG, lnphi, 1e-9, 1e-11, [label ": ln phi"]);
  end
  RELEASE_PACKAGE ();
end
