function test_flash_commands ()
  % The flash command in the plug-ins' units on methane and n-hexane with
  % PC-SAFT, checked by independent routes: the mass balance, equal
  % fugacities through FUGACITY, the approach to the bubble point of
  % BOILPRES, the stability of the phases found through TANGENTCHECK; the
  % output forms, the normalisation of the phase fractions and the keep flag,
  % and the library's failure returned as a status with no phases.
  vt_pcsaft_package ();
  PREPARE_PACKAGE ();
  n = [0.3 0.7];
  x = n' / sum (n);
  T = 350;
  [Pb, LNKb] = BOILPRES (T, n);

  % ---- two phases below the bubble point
  for f = [0.5 0.7 0.9]
    P = f * Pb;
    tag = sprintf ("ISOSPLIT at %.2f of the bubble pressure", f);
    [X, B, Ty, ierr] = ISOSPLIT (T, P, n);
    vt_check (ierr == 0 && isequal (size (X), [2 2]) && isequal (size (B), [2 1]) && isequal (Ty, [-1; 1]),
              [tag ": vapour and liquid"]);
    vt_near (sum (B), 1, 1e-15, 0, [tag ": fractions sum to 1"]);
    vt_check (all (B > 0 & B < 1), [tag ": fractions within (0, 1)"]);
    vt_near (sum (X)', [1; 1], 1e-13, 0, [tag ": phase compositions are mole fractions"]);
    vt_near (X * B, x, 1e-10, 1e-13, [tag ": mass balance"]);
    vt_check (X(1, 1) > x(1) && X(1, 2) < x(1), [tag ": methane goes to the vapour"]);
    [Zv, FUGv, ICv] = FUGACITY (T, P, X(:, 1), -1);
    [Zl, FUGl, ICl] = FUGACITY (T, P, X(:, 2), 1);
    vt_check (ICv == 1 && ICl == 1 && Zv > 3 * Zl, [tag ": vapour and liquid roots"]);
    vt_near (log (X(:, 1)) + FUGv, log (X(:, 2)) + FUGl, 0, 1e-6, [tag ": equal fugacities"]);
    % The phases found are stable together; the feed alone is not.
    st = TANGENTCHECK (T, P, 2, B, X);
    vt_check (st == 1 || st == 3, [tag ": the phases found are stable"]);
    [st, tm] = TANGENTCHECK (T, P, 1, 1, x);
    vt_check (st == 2 && tm < 0, [tag ": the feed as one phase is unstable"]);
  end

  % ---- near the bubble point the vapour is the incipient phase of BOILPRES
  [X, B, Ty, ierr] = ISOSPLIT (T, Pb * (1 - 1e-5), n);
  vt_check (ierr == 0 && numel (B) == 2 && B(1) < 1e-3, "just below the bubble point: a trace of vapour");
  y = x .* exp (LNKb);
  vt_near (X(:, 1), y / sum (y), 1e-3, 0, "just below the bubble point: the vapour of BOILPRES");
  vt_near (X(:, 2), x, 1e-4, 0, "just below the bubble point: the liquid is the feed");

  % ---- output forms, the keep flag and the scale of the feed
  P = 0.7 * Pb;
  [X, B, Ty, ierr] = ISOSPLIT (T, P, n);
  X1 = ISOSPLIT (T, P, n);
  vt_check (isequal (X1, X), "one output: the phase compositions");
  [X2, B2] = ISOSPLIT (T, P, n, 0);
  vt_check (isequal (X2, X) && isequal (B2, B), "a keep flag of 0 normalises");
  [Xk, Bk, Tyk, ierrk] = ISOSPLIT (T, P, 4 * n, 1);
  vt_near (sum (Bk), 4 * sum (n), 1e-13, 0, "keep flag: the library's phase amounts on the feed total");
  vt_near (Bk / sum (Bk), B, 1e-9, 1e-12, "keep flag: the same split");
  vt_near (Xk, X, 1e-9, 1e-12, "a feed of any scale: the same phases");
  vt_check (isequal (Tyk, Ty) && ierrk == 0, "keep flag: types and status");
  [Xc, Bc] = ISOSPLIT (T, P, n');
  vt_check (isequal (Xc, X) && isequal (Bc, B), "a column feed as a row feed");

  % ---- one phase above the bubble point and at low pressure
  [X, B, Ty, ierr] = ISOSPLIT (T, 1.5 * Pb, n);
  vt_check (ierr == 0 && isequal (size (X), [2 1]) && B == 1 && Ty == 1, "above the bubble point: one liquid");
  vt_near (X, x, 1e-14, 0, "one phase: the feed's mole fractions");
  [X, B, Ty, ierr] = ISOSPLIT (T, 1e4, n);
  vt_check (ierr == 0 && numel (B) == 1 && Ty == -1, "at 0.1 bar: one vapour");

  % ---- a grid over the envelope, the critical region included: every
  % success is a mass balance of mole fractions whose phases are stable
  % together; failures come back as statuses and are counted
  bad = 0; failed = 0; points = 0;
  for Tg = linspace (250, 495, 12)
    for Pg = linspace (2e5, 90e5, 12)
      points++;
      [X, B, Ty, ierr] = ISOSPLIT (Tg, Pg, n);
      if (ierr != 0)
        failed++;
        ok = isempty (B) && columns (X) == 0;
      else
        ok = numel (B) >= 1 && all (B > 0) && abs (sum (B) - 1) < 1e-14 && all (abs (sum (X) - 1) < 1e-12) ...
             && norm (X * B - x) < 1e-9 && all (abs (Ty) == 1);
        st = TANGENTCHECK (Tg, Pg, numel (B), B, X);
        ok = ok && (st == 1 || st == 3);
      end
      if (! ok)
        bad++;
        printf ("  grid point %g K, %g bar: status %d, %d phases\n", Tg, Pg / 1e5, ierr, numel (B));
      end
    end
  end
  printf ("  flash grid: %d of %d points failed with a status\n", failed, points);
  vt_check (bad == 0, "flash grid: no success that is not a stable mass balance");
  vt_check (failed <= points / 20, "flash grid: at most one point in twenty fails");

  % ---- a flash the library cannot finish: its status, no phases, no error
  ISOSPLITOPTIONS (4, -1, 0, 0);
  [X, B, Ty, ierr] = ISOSPLIT (T, 0.7 * Pb, n);
  vt_check (ierr != 0 && isequal (size (X), [2 0]) && isequal (size (B), [0 1]) && isequal (size (Ty), [0 1]),
            "no split iterations allowed: the status and empty phases");
  ISOSPLITOPTIONS (4);
  [X, B, Ty, ierr] = ISOSPLIT (T, 0.7 * Pb, n);
  vt_check (ierr == 0 && numel (B) == 2, "the default options restored: two phases again");
  RELEASE_PACKAGE ();
end
