function out = vt_call (cmd, nout, args)
  % Calls the command with the inputs in the cell array args and nout
  % output variables (none: the call has no output variable).
  out = cell (1, nout);
  if (nout == 0)
    feval (cmd, args{:});
  else
    [out{:}] = feval (cmd, args{:});
  end
end
