function test_ternary_command ()
  % TRIANGLEMAP in the plug-ins' units: its argument checks (counts, set-up,
  % three components, T and P), the shapes of a diagram without any region,
  % and a diagram of three mutually immiscible liquids whose tie lines have
  % equal fugacities (FUGACITY, an independent route) and whose three-phase
  % triangle is the three-phase flash (ISOSPLIT) of a feed inside it.
  AC = "Function called with incorrect no. of input/output arguments";
  THREE = "The system can have three components only\n";

  vt_expect_error ("TRIANGLEMAP", 8, {300, 1e5}, "Valdrin has not been setup yet\n", "TRIANGLEMAP before set-up");

  % ---- a fully miscible ternary: no region at all
  miscible_package ();
  PREPARE_PACKAGE ();
  vt_expect_error ("TRIANGLEMAP", 7, {300, 30e5}, AC);
  vt_expect_error ("TRIANGLEMAP", 8, {300}, AC);
  vt_expect_error ("TRIANGLEMAP", 8, {300, 30e5, 1}, AC);
  vt_expect_error ("TRIANGLEMAP", 8, {0, 30e5}, "Temperature must be positive\n");
  vt_expect_error ("TRIANGLEMAP", 8, {NaN, 30e5}, "Temperature must be positive\n");
  vt_expect_error ("TRIANGLEMAP", 8, {300, 0}, "Pressure must be positive\n");
  vt_expect_error ("TRIANGLEMAP", 8, {300, -1e5}, "Pressure must be positive\n");
  [nr_3p, p1, p2, p3, nr_tl, idx_tl, tl_p1, tl_p2] = TRIANGLEMAP (300, 30e5);
  vt_check (nr_3p == 0 && nr_tl == 0 && isequal (idx_tl, 1), "miscible: no triangle, no region, idx_tl = [1]");
  vt_check (isequal (size (p1), [3 0]) && isequal (size (p2), [3 0]) && isequal (size (p3), [3 0]),
            "miscible: corners as 3 x 0 matrices");
  vt_check (isequal (size (tl_p1), [3 0]) && isequal (size (tl_p2), [3 0]), "miscible: tie lines as 3 x 0 matrices");
  RELEASE_PACKAGE ();

  % ---- two components: refused before T and P are looked at
  CHOOSEAMODEL (3);
  SPECIESCOUNT (2);
  TCPCOMEGA (1, 369.83, 42.48e5, 0.152);
  TCPCOMEGA (2, 425.12, 37.96e5, 0.200);
  PREPARE_PACKAGE ();
  vt_expect_error ("TRIANGLEMAP", 8, {300, 30e5}, THREE);
  vt_expect_error ("TRIANGLEMAP", 8, {0, -1}, THREE, "two components, T and P also bad");
  RELEASE_PACKAGE ();

  % ---- three mutually immiscible liquids
  vt_three_liquids_package ();
  PREPARE_PACKAGE ();
  T = 300;
  P = 1e5;
  [nr_3p, p1, p2, p3, nr_tl, idx_tl, tl_p1, tl_p2] = TRIANGLEMAP (T, P);
  vt_check (nr_tl >= 1 && nr_tl <= 9 && isequal (size (idx_tl), [nr_tl + 1 1]) && idx_tl(1) == 1,
            sprintf ("immiscible: %d regions, the index as a column of nr_tl + 1", nr_tl));
  ntl = idx_tl(end) - 1;
  vt_check (all (diff (idx_tl) >= 0) && ntl >= 1 && ntl <= 200, sprintf ("immiscible: %d tie lines", ntl));
  vt_check (isequal (size (tl_p1), [3 ntl]) && isequal (size (tl_p2), [3 ntl]), "tie lines as 3 x n");
  vt_check (isequal (size (p1), [3 nr_3p]) && isequal (size (p3), [3 nr_3p]), "corners as 3 x nr_3p");
  vt_near (sum ([tl_p1 tl_p2]), ones (1, 2 * ntl), 1e-9, 0, "tie-line ends sum to 1");
  % Every tie line with distinct ends has equal fugacities of every component.
  worst = 0;
  for t = 1:ntl
    a = tl_p1(:, t);
    b = tl_p2(:, t);
    if (norm (a - b) < 1e-6)
      continue;  % a plait point
    end
    [Za, FA, ICa] = FUGACITY (T, P, a');
    [Zb, FB, ICb] = FUGACITY (T, P, b');
    in = a > 1e-12 | b > 1e-12;
    worst = max ([worst; abs(log (a(in)) + FA(in)(:) - log (b(in)) - FB(in)(:))]);
  end
  vt_check (worst < 1e-7, sprintf ("tie lines in equilibrium: largest |d ln f| %g", worst));
  vt_check (nr_3p == 1, sprintf ("immiscible: one three-phase triangle (%d)", nr_3p));
  if (nr_3p >= 1)
    feed = (p1(:, 1) + p2(:, 1) + p3(:, 1))' / 3;
    [X, B, Ty, ierr] = ISOSPLIT (T, P, feed);
    vt_check (ierr == 0 && columns (X) == 3, "the flash of the triangle's centre finds three phases");
    if (ierr == 0 && columns (X) == 3)
      corners = [p1(:, 1) p2(:, 1) p3(:, 1)];
      for k = 1:3
        d = min (sqrt (sum ((X - corners(:, k)) .^ 2)));
        vt_check (d < 1e-5, sprintf ("corner %d is a phase of the flash (distance %g)", k, d));
      end
    end
  end
  % The same call again gives the same diagram (nothing carried over).
  again = cell (1, 8);
  [again{:}] = TRIANGLEMAP (T, P);
  vt_check (isequal (again, {nr_3p, p1, p2, p3, nr_tl, idx_tl, tl_p1, tl_p2}), "a second call repeats the diagram");
  RELEASE_PACKAGE ();
end

function miscible_package ()
  % Propane, n-butane and n-hexane with Peng-Robinson. Not set up.
  CHOOSEAMODEL (3);
  SPECIESCOUNT (3);
  TCPCOMEGA (1, 369.83, 42.48e5, 0.152);
  TCPCOMEGA (2, 425.12, 37.96e5, 0.200);
  TCPCOMEGA (3, 507.6, 30.25e5, 0.301);
end
