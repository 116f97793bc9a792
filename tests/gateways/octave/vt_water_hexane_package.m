function n = vt_water_hexane_package ()
  % Water (4C) and n-hexane (inert) with CPA, one kij entry; two liquids and
  % a vapour coexist near 400 K. Returns the component count. Not set up.
  CHOOSEAMODEL (1);
  SPECIESCOUNT (2);
  TCPCOMEGA (1, 647.29, 220.64e5, 0.3443);
  TCPCOMEGA (2, 507.6, 30.25e5, 0.301);
  SRKCORE (1, 14.515, 1017.3, 0.67359);
  SRKCORE (2, 107.89, 2639.86, 0.8313);
  BONDINGSET (1, 22, 69.2, 2003.25);
  BONDINGSET (2, 0, 0, 0);
  NOPAIRCORRECTION (1);
  PAIRCORRECTION (1, 1, 2, 0.03);
  n = 2;
end
