function vt_check (condition, label)
  % Counts one check; prints the label when it fails.
  global VT_CHECKS VT_FAILURES
  VT_CHECKS += 1;
  if (! (islogical (condition) || isnumeric (condition)) || isempty (condition) || ! all (condition(:)))
    VT_FAILURES += 1;
    printf ("FAIL: %s\n", label);
  end
end
