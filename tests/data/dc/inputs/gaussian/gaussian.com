%chk=water.chk
%mem=200MB
# B3LYP/6-31G* Force NoSymm

Water, reference structure for the single points

0 1
O     0.000000    0.000000    0.117300
H     0.000000    0.757200   -0.469200
H     0.000000   -0.757200   -0.469200

