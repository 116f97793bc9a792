% Methane and n-hexane with PC-SAFT, through the Octave plug-ins.
%
% Defines the binary, traces the phase envelope of one feed from the dew
% point at 1 bar through the critical point to the bubble side, finds the
% dew and bubble pressures of one isotherm with MISTPRES and BOILPRES,
% flashes the feed along that isotherm through the two-phase region, traces
% the binary P-x-y diagram of the same isotherm with ISOTDIAGRAM, and plots
% the envelope with its critical point and the vapour fraction of the flash
% into one PNG file, and the P-x-y diagram with the feed's bubble and dew
% points into another.
%
% Run with scripts/run-octave-example (or octave-cli with the plug-in
% directory on the path). The figures go to the files named by the
% environment variables VALDRIN_ENVELOPE_PNG and VALDRIN_PXY_PNG, else to
% "methane_hexane_envelope.png" and "methane_hexane_pxy.png".

if (isempty (which ("BOUNDARYTRACE")))
  addpath (getenv ("VALDRIN_GATEWAYS"));
end
png = getenv ("VALDRIN_ENVELOPE_PNG");
if (isempty (png))
  png = "methane_hexane_envelope.png";
end
pxy_png = getenv ("VALDRIN_PXY_PNG");
if (isempty (pxy_png))
  pxy_png = "methane_hexane_pxy.png";
end

% The package: model, counts, parameters (MATLAB units: Pa, Angstrom), set-up.
CHOOSEAMODEL (410);                              % PC-SAFT, refitted constants
SPECIESCOUNT (2);
TCPCOMEGA (1, 190.56, 45.99e5, 0.011);           % Tc [K], Pc [Pa], omega
TCPCOMEGA (2, 507.6, 30.25e5, 0.301);
SEGMENTSET (1, 1.0, 3.7039, 150.03);             % m, sigma [Angstrom], eps/k [K]
SEGMENTSET (2, 3.0576, 3.7983, 236.77);
NOPAIRCORRECTION (1);
PAIRCORRECTION (1, 1, 2, 0.02);                  % kij
PREPARE_PACKAGE ();

n = [0.3 0.7];                                   % mol
[Te, Pe, type, ierr] = BOUNDARYTRACE (n, 1, 1e5);   % from the dew point at 1 bar
crit = find (type == 3, 1);                          % the dew side ends there
printf ("envelope of %s: %d points (status %d)\n", mat2str (n), numel (Te), ierr);
printf ("critical point %.2f K, %.2f bar; cricondenbar %.2f bar, cricondentherm %.2f K\n", Te(crit),
        Pe(crit) / 1e5, Pe(type == 1) / 1e5, Te(type == 2));

% One isotherm through the two-phase region: bubble and dew pressures, then
% flashes between them.
T = 350;
Pbub = BOILPRES (T, n);
Pdew = MISTPRES (T, n);
printf ("at %.0f K: dew point %.3f bar, bubble point %.3f bar\n", T, Pdew / 1e5, Pbub / 1e5);
P = linspace (0.5 * Pdew, 1.2 * Pbub, 60);
vapour = nan (size (P));
for k = 1:numel (P)
  [X, beta, types, ierr] = ISOSPLIT (T, P(k), n);
  if (ierr == 0)
    vapour(k) = sum (beta(types == -1));
  end
end

% The P-x-y diagram of the isotherm: liquid x and vapour w (mole fractions of
% methane) at each pressure, from pure n-hexane up to the mixture critical
% point, where methane, supercritical at 350 K, ends the vapour-liquid line.
[X1, W1, P1, XL, WL, PL, X2, W2, P2, X3, W3, P3, NSCRIT, IRES] = ISOTDIAGRAM (T, 0.2, 300);
[Pmax, top] = max (P1);
printf ("P-x-y diagram at %.0f K: %d points (status %d), highest pressure %.2f bar at x = %.4f\n", T, numel (X1),
        IRES, Pmax / 1e5, X1(top));
% The bubble curve passes through the feed's bubble point.
xf = n(1) / sum (n);
printf ("bubble curve at x = %.2f: %.2f bar (BOILPRES: %.2f bar)\n", xf, interp1 (X1(1:top), P1(1:top), xf) / 1e5,
        Pbub / 1e5);
RELEASE_PACKAGE ();

% The figure, drawn without a display.
warning ("off", "Octave:gnuplot-graphics");
graphics_toolkit ("gnuplot");
h = figure ("visible", "off");
subplot (2, 1, 1);
plot (Te(1:crit), Pe(1:crit) / 1e5, "r-", Te(crit:end), Pe(crit:end) / 1e5, "b-", Te(crit), Pe(crit) / 1e5, "ko",
      [T T], [Pdew Pbub] / 1e5, "g-");
xlabel ("T [K]");
ylabel ("P [bar]");
legend ("dew side", "bubble side", "critical point", sprintf ("flash isotherm %.0f K", T), "location", "northwest");
title ("Methane (0.3) + n-hexane (0.7), PC-SAFT: phase envelope");
subplot (2, 1, 2);
plot (P / 1e5, vapour, "k.-");
xlabel ("P [bar]");
ylabel (sprintf ("vapour fraction at %.0f K", T));
print (h, "-dpng", png);

% The P-x-y diagram, with the feed's bubble and dew points of the isotherm,
% which lie on its bubble (x) and dew (w) curves.
h2 = figure ("visible", "off");
plot (X1, P1 / 1e5, "b-", W1, P1 / 1e5, "r-", [xf xf], [Pbub Pdew] / 1e5, "ko");
xlabel ("mole fraction of methane");
ylabel ("P [bar]");
legend ("bubble curve (liquid x)", "dew curve (vapour w)", "feed: bubble and dew points", "location", "northwest");
title (sprintf ("Methane + n-hexane, PC-SAFT: P-x-y diagram at %.0f K", T));
print (h2, "-dpng", pxy_png);
printf ("figures written to %s and %s\n", png, pxy_png);
