function test_command_list ()
  % Every command of the list of commands (VALDRIN_COMMAND_LIST) is a
  % plug-in of the plug-in directory that loads and answers: called with
  % more inputs and more outputs than any command takes (no command returns
  % fifteen outputs), it fails with the argument-count message after
  % printing its own usage text. A command missing from the
  % build leaves Octave with an undefined name instead, and fails here. The
  % list, the usage texts and the plug-ins built are one set, so that a
  % command cannot be built without being listed and checked.
  AC = "Function called with incorrect no. of input/output arguments";
  names = read_list (getenv ("VALDRIN_COMMAND_LIST"));
  vt_check (numel (names) > 0, "the list names commands");
  vt_check (numel (unique (names)) == numel (names), "no command is listed twice");

  gateway_dir = canonicalize_file_name (getenv ("VALDRIN_GATEWAYS"));
  too_many = num2cell (ones (1, 30));
  for k = 1:numel (names)
    cmd = names{k};
    vt_check (exist (cmd) == 3, [cmd ": a plug-in on the path"]);
    where = which (cmd);
    vt_check (! isempty (where) && strcmp (fileparts (canonicalize_file_name (where)), gateway_dir),
              [cmd ": loaded from the plug-in directory"]);
    if (! has_usage (cmd))
      vt_check (false, [cmd ": has a usage text among the expected ones"]);
      continue;
    end
    vt_expect_error (cmd, 15, too_many, AC, [cmd " with 30 inputs and 15 outputs"]);
    % What it prints is that text, byte for byte: it must be UTF-8.
    vt_check (valid_utf8 (vt_usage (cmd)), [cmd ": the usage text is UTF-8"]);
  end

  % The plug-ins built are exactly the listed commands.
  built = dir (fullfile (gateway_dir, "*.mex"));
  built = sort (regexprep ({built.name}, '\.mex$', ""));
  missing = setdiff (names, built);
  unlisted = setdiff (built, names);
  vt_check (isempty (missing), ["listed but not built: " strjoin(missing, " ")]);
  vt_check (isempty (unlisted), ["built but not listed: " strjoin(unlisted, " ")]);
  % Each usage text belongs to a listed command.
  texts = usage_names ();
  vt_check (isempty (setdiff (texts, names)), ["usage texts of unlisted commands: " strjoin(setdiff (texts, names), " ")]);
  vt_check (isempty (setdiff (names, texts)), ["listed commands without usage texts: " strjoin(setdiff (names, texts), " ")]);
end

function names = read_list (file)
  % One command a line; blank lines and lines starting with # are skipped.
  text = fileread (file);
  lines = strtrim (strsplit (text, "\n"));
  keep = ! cellfun (@isempty, lines) & ! strncmp (lines, "#", 1);
  names = lines(keep);
end

function ok = has_usage (cmd)
  ok = any (strcmp (usage_names (), cmd));
end

function names = usage_names ()
  % The commands that the file of expected usage texts has a block for.
  % Read as bytes and split by byte search.
  fid = fopen (getenv ("VALDRIN_USAGE_TEXTS"), "r");
  text = fread (fid, Inf, "uint8=>char")';
  fclose (fid);
  starts = strfind (text, "\n== ") + 4;
  names = cell (1, numel (starts));
  for k = 1:numel (starts)
    stop = find (text(starts(k):end) == "\n", 1);
    names{k} = text(starts(k):starts(k) + stop - 2);
  end
end

function ok = valid_utf8 (text)
  % Whether the bytes of text are UTF-8: ASCII, or a lead byte C2..F4
  % followed by as many continuation bytes 80..BF as it announces.
  b = double (text);
  ok = true;
  k = 1;
  while k <= numel (b)
    c = b(k);
    if (c < 128)
      k += 1;
      continue;
    elseif (c >= 194 && c <= 223)
      m = 1;
    elseif (c >= 224 && c <= 239)
      m = 2;
    elseif (c >= 240 && c <= 244)
      m = 3;
    else
      ok = false;
      return;
    end
    if (k + m > numel (b) || any (b(k+1:k+m) < 128 | b(k+1:k+m) > 191))
      ok = false;
      return;
    end
    k += m + 1;
  end
end
