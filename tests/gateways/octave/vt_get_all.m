function values = vt_get_all (cmd, nout, varargin)
  % The first nout outputs of the command cmd called with varargin, as one
  % row.
  out = cell (1, nout);
  [out{:}] = feval (cmd, varargin{:});
  values = cell2mat (out);
end
