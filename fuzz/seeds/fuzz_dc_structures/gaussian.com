%chk=water.chk
#p hf/sto-3g

water, written by hand

0 1
O    0.000000   0.000000   0.117300
H    0.000000   0.757200  -0.469200
h,   0.000000, -0.757200, -0.469200

