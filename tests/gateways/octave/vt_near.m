function vt_near (actual, expected, rtol, atol, label)
  % Every entry within atol + rtol |expected| of its expected value, with
  % the same shape; a NaN never passes.
  ok = isequal (size (actual), size (expected));
  if (ok)
    err = abs (actual - expected);
    ok = all (err(:) <= atol + rtol * abs (expected(:)));
  end
  vt_check (ok, label);
  if (! ok)
    printf ("  got      %s\n  expected %s\n", mat2str (actual, 17), mat2str (expected, 17));
  end
end
