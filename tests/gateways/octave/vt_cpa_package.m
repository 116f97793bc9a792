function n = vt_cpa_package ()
  % Water, methanol and CO2 with CPA through the commands, in MATLAB units
  % (Pa), with two kij entries, one Huron-Vidal/NRTL entry and one
  % cross-association entry; returns the component count. Not set up.
  CHOOSEAMODEL (1);
  SPECIESCOUNT (3);
  TCPCOMEGA (1, 647.29, 220.64e5, 0.3443);
  TCPCOMEGA (2, 512.64, 80.97e5, 0.5659);
  TCPCOMEGA (3, 304.2, 73.8e5, 0.225);
  SRKCORE (1, 14.515, 1017.3, 0.67359);
  SRKCORE (2, 30.9, 1573.7, 0.43102);
  SRKCORE (3, 27.2, 1551.2, 0.7602);
  BONDINGSET (1, 22, 69.2, 2003.25);
  BONDINGSET (2, 11, 16.1, 2957.8);
  BONDINGSET (3, 0, 0, 0);
  SHIFTALPHA (2, 1.5);
  NOPAIRCORRECTION (2);
  PAIRCORRECTION (1, 1, 2, -0.09, 1e-4);
  PAIRCORRECTION (2, 1, 3, 0.1, 0, -12.5);
  NOGEMIXPAIR (1);
  GEMIXPAIR (1, 2, 3, 250, 120, 0.5, 0.2);
  NOUNLIKESITES (1);
  UNLIKESITES (1, 1, 2, 1);
  n = 3;
end
