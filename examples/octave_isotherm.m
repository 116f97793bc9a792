% Water on one isotherm with CPA, through the Octave plug-ins.
%
% Defines a one-component CPA package (4C water), follows the vapour and the
% liquid root of the equation of state along an isotherm through the
% two-phase region (the vapour root ends where it ceases to exist), finds the vapour pressure where the fugacity
% coefficients of the two roots are equal, and plots Z and ln phi of both
% roots against pressure into a PNG file.
%
% Run with scripts/run-octave-example (or octave-cli with the plug-in
% directory on the path). The figure goes to the file named by the
% environment variable VALDRIN_EXAMPLE_PNG, else to "water_isotherm.png".

if (isempty (which ("FUGACITY")))
  addpath (getenv ("VALDRIN_GATEWAYS"));
end
png = getenv ("VALDRIN_EXAMPLE_PNG");
if (isempty (png))
  png = "water_isotherm.png";
end

% The package: model, counts, parameters (MATLAB units: Pa), set-up.
CHOOSEAMODEL (1);                                % CPA
SPECIESCOUNT (1);
TCPCOMEGA (1, 647.29, 220.64e5, 0.3443);         % Tc [K], Pc [Pa], omega
SRKCORE (1, 14.515, 1017.3, 0.67359);            % b0 [cm3/mol], Gamma [K], c1
BONDINGSET (1, 22, 69.2, 2003.25);               % 4C, 1000 beta, eps/R [K]
PREPARE_PACKAGE ();

T = 373.15;
P = logspace (log10 (2e4), log10 (5e7), 160);    % Pa
Z = nan (2, numel (P));                          % rows: vapour, liquid
lnphi = nan (2, numel (P));
phases = [-1 1];
for k = 1:numel (P)
  for r = 1:2
    [z, f, ic] = FUGACITY (T, P(k), 1, phases(r));
    if (ic == 1)                                 % the requested root exists
      Z(r, k) = z;
      lnphi(r, k) = f;
    end
  end
end

% Vapour pressure: where ln phi of the two roots cross.
d = lnphi(1, :) - lnphi(2, :);
k = find (d(1:end-1) < 0 & d(2:end) >= 0, 1);
Psat = exp (interp1 (d(k:k+1), log (P(k:k+1)), 0));
[ns, comp, sgn, X] = UNBONDED (T, Psat, 1, 1);
printf ("CPA water at %.2f K: vapour pressure %.4f bar\n", T, Psat / 1e5);
printf ("fraction of sites not bonded in the saturated liquid: %s\n", mat2str (X', 4));
RELEASE_PACKAGE ();

% The figure, drawn without a display.
warning ("off", "Octave:gnuplot-graphics");
graphics_toolkit ("gnuplot");
h = figure ("visible", "off");
subplot (2, 1, 1);
loglog (P / 1e5, Z(1, :), "r-", P / 1e5, Z(2, :), "b-");
hold on;
loglog ([Psat Psat] / 1e5, [min(Z(:)) 1], "k--");
ylabel ("Z");
title (sprintf ("Water, CPA, T = %.2f K: vapour pressure %.3f bar", T, Psat / 1e5));
subplot (2, 1, 2);
semilogx (P / 1e5, lnphi(1, :), "r-", P / 1e5, lnphi(2, :), "b-");
hold on;
semilogx ([Psat Psat] / 1e5, [min(lnphi(:)) max(lnphi(:))], "k--");
xlabel ("P [bar]");
ylabel ("ln \\phi");
legend ("vapour root", "liquid root", "vapour pressure", "location", "northeast");
print (h, "-dpng", png);
printf ("figure written to %s\n", png);
