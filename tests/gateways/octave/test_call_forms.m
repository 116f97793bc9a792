function test_call_forms ()
  % Calls as a user types them at the prompt: with no output variable a
  % command with outputs puts its first output in ans, the same value a call
  % with one output returns, while a Set form stays a Set form and sets no
  % ans; and CHOOSEAMODEL takes exactly the model numbers its refusal lists.
  no_output_with_package ();
  set_forms_set_no_ans ();
  model_numbers ();
end

function no_output_with_package ()
  % A two-liquid-and-vapour binary near 400 K: the flash and the saturation
  % points have several outputs whose first must land in ans.
  vt_water_hexane_package ();
  PREPARE_PACKAGE ();
  z = [0.5 0.5];
  tbl = {
    "ISOSPLIT", {400, 5e5, z}
    "ISOSPLIT", {400, 5e5, z, 1}
    "BOILPRES", {400, z}
    "BOILTEMP", {5e5, z}
    "MISTPRES", {400, z}
    "MISTTEMP", {5e5, z}
    "STATEFUNCS", {400, 5e5, z, 1}
    "TANGENTCHECK", {400, 5e5, 1, 1, [0.5; 0.5]}
    "RESIDFREE", {400, 1e-3, z}
    "SPECIESCOUNT", {}
    "CHOOSEAMODEL", {}
    "NOPAIRCORRECTION", {}
    "GRADIENTCOEF", {1}
    "SHIFTALPHA", {2}
    "ISOSPLITOPTIONS", {}
    "DISPCONSTTABLE", {}
  };
  for k = 1:size (tbl, 1)
    [cmd, args] = tbl{k, :};
    label = sprintf ("%s with no output variable, row %d", cmd, k);
    one = vt_call (cmd, 1, args);
    [printed, value, has_ans] = call_without_output (cmd, args);
    vt_check (has_ans, [label ": ans assigned"]);
    vt_check (isempty (printed), [label ": no usage text printed"]);
    if (has_ans)
      vt_check (isequaln (value, one{1}), [label ": ans equals the first output of a one-output call"]);
    end
  end
  % The flash in ans is a real split: two or three phase columns whose
  % feed balance closes with the fractions of a full call.
  [x, beta, type, ierr] = ISOSPLIT (400, 5e5, z);
  [~, value] = call_without_output ("ISOSPLIT", {400, 5e5, z});
  vt_check (ierr == 0 && columns (value) >= 2 && isequal (value, x), "flash in ans: the phase compositions");
  vt_near (x * beta, z' / sum (z), 1e-10, 1e-12, "flash in ans: the feed balance closes");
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
