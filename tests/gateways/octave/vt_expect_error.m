function vt_expect_error (cmd, nout, args, body, label)
  % The call fails with the message body (Octave puts "CMD: " before the
  % message of a plug-in and drops one trailing newline) after printing
  % exactly the command's usage text.
  if (nargin < 5)
    label = sprintf ("%s with %d outputs and %d inputs", cmd, nout, numel (args));
  end
  err = [];
  printed = evalc ("try; vt_call (cmd, nout, args); catch err; end");
  if (isempty (err))
    vt_check (false, [label ": no error raised"]);
    return;
  end
  if (numel (body) > 0 && body(end) == "\n")
    body = body(1:end-1);
  end
  expected = [cmd ": " body];
  vt_check (strcmp (err.message, expected), [label ": message"]);
  if (! strcmp (err.message, expected))
    printf ("  got      [%s]\n  expected [%s]\n", err.message, expected);
  end
  vt_check (strcmp (printed, vt_usage (cmd)), [label ": usage text"]);
  if (! strcmp (printed, vt_usage (cmd)))
    printf ("  printed [%s]\n", printed);
  end
end
