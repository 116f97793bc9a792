function ok = vt_fugacity_runs (T, P, n)
  % True when FUGACITY accepts the call at T [K], P [Pa] and n (the package
  % is set up).
  ok = true;
  try
    evalc ("[Z, IC] = FUGACITY (T, P, n);");
  catch
    ok = false;
  end
end
