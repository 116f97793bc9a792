function n = vt_pcsaft_package ()
  % Methane and n-hexane with PC-SAFT (refitted dispersion constants)
  % through the commands, segment diameters in Angstrom, one kij entry and
  % the influence parameters of gradient theory (J m5/mol2);
  % returns the component count. Not set up.
  CHOOSEAMODEL (410);
  SPECIESCOUNT (2);
  TCPCOMEGA (1, 190.56, 45.99e5, 0.011);
  TCPCOMEGA (2, 507.6, 30.25e5, 0.301);
  SEGMENTSET (1, 1.0, 3.7039, 150.03);
  SEGMENTSET (2, 3.0576, 3.7983, 236.77);
  NOPAIRCORRECTION (1);
  PAIRCORRECTION (1, 1, 2, 0.02);
  GRADIENTCOEF (1, 2e-20);
  GRADIENTCOEF (2, 4e-19);
  n = 2;
end
