function test_call_forms ()
  % Calls as a user types them at the prompt: with no output variable every
  % command with outputs puts its first output in ans, the same value a call
  % with the command's fewest outputs returns first (also for the commands
  % whose fewest is more than one: the plug-in is then served more outputs
  % than Octave gave it room for, and hands on only the first); a refused
  % call with no output variable raises the command's error and leaves ans
  % alone; a Set form stays a Set form and sets no ans; and CHOOSEAMODEL
  % takes exactly the model numbers its refusal lists.
  covered = {};
  covered = [covered, no_output_rows(@cpa_rows)];
  covered = [covered, no_output_rows(@pcsaft_rows)];
  covered = [covered, no_output_rows(@ecpa_rows)];
  covered = [covered, no_output_rows(@ternary_rows)];
  every_command_with_outputs (covered);
  flash_in_ans ();
  refused_without_output ();
  set_forms_set_no_ans ();
  model_numbers ();
end

% Each row: the command, the fewest outputs it returns for these inputs, and
% the inputs. A function defines and sets the package up, then returns its rows.

function rows = cpa_rows ()
  % Water, methanol and CO2 with CPA, with an entry in every interaction
  % table: the parameter commands' Get forms, the properties and the flash.
  vt_cpa_package ();
  NOPAIRORIENT (1);
  PAIRORIENT (1, 1, 2, 0, 1, 4, 2, 0.5, -0.3);
  PREPARE_PACKAGE ();
  z = [0.5 0.3 0.2];
  rows = {
    "CHOOSEAMODEL", 1, {}
    "SPECIESCOUNT", 1, {}
    "TCPCOMEGA", 3, {2}
    "SRKCORE", 3, {1}
    "SHIFTALPHA", 1, {2}
    "BONDINGSET", 3, {1}
    "SEGMENTSET", 3, {1}
    "DIPOLESET", 3, {1}
    "DONORSHELL", 3, {1}
    "DONORTILT", 3, {1}
    "GRADIENTCOEF", 1, {1}
    "NOPAIRCORRECTION", 1, {}
    "PAIRCORRECTION", 3, {2}
    "NOGEMIXPAIR", 1, {}
    "GEMIXPAIR", 10, {1}
    "NOUNLIKESITES", 1, {}
    "UNLIKESITES", 5, {1}
    "NOPAIRORIENT", 1, {}
    "PAIRORIENT", 8, {1}
    "DISPCONSTTABLE", 1, {}
    "ISOSPLITOPTIONS", 1, {}
    "FUGACITY", 2, {320, 5e5, z}
    "FUGACITY", 2, {320, 5e5, z, 1}
    "STATEFUNCS", 1, {320, 5e5, z, 1}
    "RESIDFREE", 1, {320, 1e-3, z}
    "UNBONDED", 4, {320, 5e5, z, 1}
    "ISOSPLIT", 1, {320, 5e5, z}
    "ISOSPLIT", 1, {320, 5e5, z, 1}
    "TANGENTCHECK", 1, {320, 5e5, 1, 1, z'}
    "BOILPRES", 1, {320, z}
    "BOILTEMP", 1, {5e5, z}
    "MISTPRES", 1, {320, z}
    "MISTTEMP", 1, {5e5, z}
  };
end

function rows = pcsaft_rows ()
  % Methane and n-hexane with PC-SAFT and influence parameters: the
  % envelope, the binary diagrams and the tensions.
  vt_pcsaft_package ();
  PREPARE_PACKAGE ();
  rows = {
    "BOUNDARYTRACE", 2, {[0.3 0.7]}
    "ISOTDIAGRAM", 14, {300}
    "ISOPDIAGRAM", 14, {10e5, 0.5, 50}
    "CAPILLARY", 1, {250, 0, [0.3 0.7]}
    "CAPILLARY_BETA", 1, {250, 0, [0.3 0.7]}
  };
end

function rows = ecpa_rows ()
  % Water and NaCl with eCPA: the salt and ion commands and the activities.
  vt_ecpa_package ();
  PREPARE_PACKAGE ();
  rows = {
    "SALTCOUNT", 1, {}
    "SALTRECIPE", 2, {2}
    "CHARGEDSPECIES", 4, {2}
    "ACTIVITY", 4, {298.15, 1e5, [0.5 1 2]}
  };
end

function rows = ternary_rows ()
  % Three mutually immiscible liquids: the ternary diagram.
  vt_three_liquids_package ();
  PREPARE_PACKAGE ();
  rows = {
    "TRIANGLEMAP", 8, {300, 1e5}
  };
end

function names = no_output_rows (make_rows)
  % Runs the rows of one package: ans after a call without an output
  % variable is the first output of a call with the fewest outputs, nothing
  % is printed, and a full call afterwards still gives the same outputs (the
  % outputs handed on to no one left the package as it was).
  rows = make_rows ();
  names = rows(:, 1)';
  for k = 1:size (rows, 1)
    [cmd, nout, args] = rows{k, :};
    label = sprintf ("%s with no output variable (%d inputs)", cmd, numel (args));
    full = vt_call (cmd, nout, args);
    [printed, value, has_ans] = call_without_output (cmd, args);
    vt_check (has_ans, [label ": ans assigned"]);
    vt_check (isempty (printed), [label ": no usage text printed"]);
    if (has_ans)
      vt_check (isequaln (value, full{1}), [label ": ans equals the first output of a full call"]);
    end
    vt_check (isequaln (vt_call (cmd, nout, args), full), [label ": a full call after it gives the same outputs"]);
  end
  RELEASE_PACKAGE ();
end

function every_command_with_outputs (covered)
  % The rows above hold every listed command but those without outputs, so
  % that a new command with outputs is not left out.
  text = fileread (getenv ("VALDRIN_COMMAND_LIST"));
  lines = strtrim (strsplit (text, "\n"));
  names = lines(! cellfun (@isempty, lines) & ! strncmp (lines, "#", 1));
  without_outputs = {"COEXISTSETTINGS", "DESCRIBE_PACKAGE", "PREPARE_PACKAGE", "RELEASE_PACKAGE"};
  missing = setdiff (setdiff (names, without_outputs), covered);
  vt_check (isempty (missing), ["commands with outputs not called without an output variable: " strjoin(missing, " ")]);
end

function flash_in_ans ()
  % A two-liquid-and-vapour binary near 400 K: the flash in ans is a real
  % split, two or three phase columns whose feed balance closes with the
  % fractions of a full call.
  vt_water_hexane_package ();
  PREPARE_PACKAGE ();
  z = [0.5 0.5];
  [x, beta, type, ierr] = ISOSPLIT (400, 5e5, z);
  [~, value] = call_without_output ("ISOSPLIT", {400, 5e5, z});
  vt_check (ierr == 0 && columns (value) >= 2 && isequal (value, x), "flash in ans: the phase compositions");
  vt_near (x * beta, z' / sum (z), 1e-10, 1e-12, "flash in ans: the feed balance closes");
  RELEASE_PACKAGE ();
end

function refused_without_output ()
  % A call with no output variable that the command refuses fails as a call
  % with outputs does (its message after its usage text) and leaves the ans
  % of the caller as it was.
  vt_water_hexane_package ();
  PREPARE_PACKAGE ();
  IDX = "idx must be between 1 and nc (number of components)";
  rows = {
    "TCPCOMEGA", {3}, IDX
    "SRKCORE", {0}, IDX
    "FUGACITY", {0, 5e5, [0.5 0.5]}, "Temperature must be positive\n"
    "FUGACITY", {400, 5e5, [0.5 0.5 0.5]}, "The size of mole numbers is invalid\n"
    "ISOTDIAGRAM", {400, 0.5, 1001}, "npmax must be between 1 and 1000\n"
    "BOUNDARYTRACE", {[0.5 -0.5]}, "Composition must be positive\n"
  };
  for k = 1:size (rows, 1)
    [cmd, args, body] = rows{k, :};
    label = sprintf ("%s refused with no output variable, row %d", cmd, k);
    vt_expect_error (cmd, 0, args, body, label);
    ans = 4711;
    printed = evalc ("try; feval (cmd, args{:}); catch; end");
    vt_check (isequal (ans, 4711), [label ": ans left as it was"]);
  end
  [T, P] = BOUNDARYTRACE ([0.5 0.5]);
  vt_check (numel (T) > 10 && numel (P) == numel (T), "the package is usable after the refused calls");
  RELEASE_PACKAGE ();
end

function set_forms_set_no_ans ()
  % A Set call has no outputs: it changes the package and leaves ans alone.
  tbl = {
    "SPECIESCOUNT", {3}, @() SPECIESCOUNT () == 3
    "CHOOSEAMODEL", {3}, @() CHOOSEAMODEL () == 3
    "NOPAIRCORRECTION", {2}, @() NOPAIRCORRECTION () == 2
    "TCPCOMEGA", {2, 507.6, 30.25e5, 0.301}, @() isequal (nthargout (1:3, @TCPCOMEGA, 2), {507.6, 30.25e5, 0.301})
    "ISOSPLITOPTIONS", {4, -1, 5}, @() nthargout (3, @ISOSPLITOPTIONS) == 5
  };
  for k = 1:size (tbl, 1)
    [cmd, args, took] = tbl{k, :};
    [printed, ~, has_ans] = call_without_output (cmd, args);
    vt_check (! has_ans && isempty (printed), sprintf ("%s Set form, row %d: no ans", cmd, k));
    vt_check (took (), sprintf ("%s Set form, row %d: the value was taken", cmd, k));
  end
  RELEASE_PACKAGE ();
end

function model_numbers ()
  % The refusal of an unlisted number names the valid numbers; every number
  % it names is taken, selects the family its usage text gives, and the
  % refused numbers leave the model as it was.
  CHOOSEAMODEL (410);
  err = [];
  printed = evalc ("try; CHOOSEAMODEL (5); catch err; end");
  vt_check (! isempty (err), "CHOOSEAMODEL(5) is refused");
  if (isempty (err))
    return;
  end
  prefix = "CHOOSEAMODEL: Model number 5 is not a model of the library; valid numbers:";
  vt_check (strncmp (err.message, prefix, numel (prefix)), "refusal message names the number");
  vt_check (strcmp (printed, vt_usage ("CHOOSEAMODEL")), "refusal prints the usage text");
  vt_check (CHOOSEAMODEL () == 100, "refused number leaves the model");
  listed = str2num (err.message(numel (prefix) + 1:end));
  vt_check (numel (listed) >= 10 && all (ismember ([1 2 3 11 400 401 402 410 411 412 600 610 612], listed)),
            "the list holds the numbers of the usage text");
  vt_check (! any (ismember ([0 5 7 10 100 413 599 1000], listed)), "the list holds no unknown number");
  for n = listed
    CHOOSEAMODEL (n);
    vt_check (CHOOSEAMODEL () == family_of (n), sprintf ("listed number %d selects its family", n));
  end
  for n = [5 7 10 12 100 403 613 999999]
    CHOOSEAMODEL (3);
    err = [];
    evalc ("try; CHOOSEAMODEL (n); catch err; end");
    vt_check (! isempty (err) && CHOOSEAMODEL () == 3, sprintf ("unlisted number %d refused, model kept", n));
  end
  RELEASE_PACKAGE ();
end

function [printed, value, has_ans] = call_without_output (cmd, args)
  % Runs "cmd(args{:})" as a statement with no output variable, in a
  % workspace of its own, and reports what it left in ans.
  clear ans;
  printed = evalc ("feval (cmd, args{:});");
  has_ans = exist ("ans", "var") == 1;
  value = [];
  if (has_ans)
    value = ans;
  end
end

function id = family_of (n)
  % The model in use after choosing n, as the usage text of CHOOSEAMODEL
  % gives it: the cubic models by their own number, 11 eCPA (10), the
  % PC-SAFT numbers 4, 40, 41 and 4xx (100), the ePC-SAFT numbers 6, 60, 61
  % and 6xx (600); 0 for a number of no family.
  if (any (n == [1 2 3]))
    id = n;
  elseif (n == 11)
    id = 10;
  elseif (any (n == [4 40 41]) || (n >= 400 && n < 500))
    id = 100;
  elseif (any (n == [6 60 61]) || (n >= 600 && n < 700))
    id = 600;
  else
    id = 0;
  end
end
