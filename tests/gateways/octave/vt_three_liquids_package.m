function n = vt_three_liquids_package ()
  % n-hexane, n-heptane and n-octane with Peng-Robinson and kij 0.2 between
  % every pair: three mutually immiscible liquids near 300 K and 1 bar.
  % Returns the component count. Not set up.
  CHOOSEAMODEL (3);
  SPECIESCOUNT (3);
  TCPCOMEGA (1, 507.6, 30.25e5, 0.301);
  TCPCOMEGA (2, 540.2, 27.4e5, 0.350);
  TCPCOMEGA (3, 568.7, 24.9e5, 0.399);
  NOPAIRCORRECTION (3);
  PAIRCORRECTION (1, 1, 2, 0.2);
  PAIRCORRECTION (2, 1, 3, 0.2);
  PAIRCORRECTION (3, 2, 3, 0.2);
  n = 3;
end
