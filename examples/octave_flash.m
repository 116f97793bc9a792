% Methane and n-butane with SRK through the Octave plug-ins: the units of
% the plug-ins (Pa, fractions) and a check of each result by another route.
%
% Defines the package, reads the model back, flashes a feed at 300 K and
% 40 bar, checks that the liquid found is at its bubble point and that the
% stability test finds the feed unstable, and traces the phase envelope
% of the feed (point types of the plug-in: 3 critical, 2 T max, 1 P max).
% Ends with an error when a check fails.
%
% Run with octave-cli and the plug-in directory on the path, or with the
% environment variable VALDRIN_GATEWAYS naming it.

if (isempty (which ("ISOSPLIT")))
  addpath (getenv ("VALDRIN_GATEWAYS"));
end

CHOOSEAMODEL (2);                          % SRK
SPECIESCOUNT (2);
TCPCOMEGA (1, 190.56, 45.99e5, 0.011);     % methane: Tc [K], Pc [Pa], omega
TCPCOMEGA (2, 425.12, 37.96e5, 0.200);     % n-butane
NOPAIRCORRECTION (1);
PAIRCORRECTION (1, 1, 2, 0.02);            % kij
PREPARE_PACKAGE ();
model = CHOOSEAMODEL ()                    % 2: SRK is in use

% The flash: T [K], P [Pa], feed [mol]; phase fractions sum to 1.
[x, beta, type, ierr] = ISOSPLIT (300, 40e5, [0.3 0.7]);
printf ("flash at 300 K, 40 bar: %d phases, status %d\n", numel (beta), ierr);
printf ("  vapour fraction %.5f, x(methane) vapour %.5f, liquid %.5f\n", beta(1), x(1, 1), x(1, 2));

% The liquid (phase 2, vapour first) is at its bubble point: 40 bar.
[Pb, lnK, ierr_b] = BOILPRES (300, x(:, 2));
printf ("bubble pressure of the liquid: %.4f bar (status %d)\n", Pb / 1e5, ierr_b);

% The feed as one phase is unstable (status 2).
status = TANGENTCHECK (300, 40e5, 1, 1, [0.3; 0.7]);
printf ("stability of the feed as one phase: status %d\n", status);

% The envelope of the feed, P in Pa; the critical point has type 3.
[Te, Pe, types, ierr_e] = BOUNDARYTRACE ([0.3 0.7]);
crit = find (types == 3, 1);
printf ("envelope: %d points (status %d), critical point %.2f K, %.2f bar\n", numel (Te), ierr_e, Te(crit),
        Pe(crit) / 1e5);
RELEASE_PACKAGE ();

if (model != 2 || ierr != 0 || numel (beta) != 2 || abs (sum (beta) - 1) > 1e-12 || ierr_b != 0
    || abs (Pb - 40e5) > 1e-4 * 40e5 || status != 2 || ierr_e != 0 || isempty (crit))
  error ("octave_flash: a check failed");
end
printf ("all checks passed\n");
