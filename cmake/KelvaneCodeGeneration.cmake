# Code generation choices every Kelvane target is built with, whatever the compiler or its flags.

# No fused multiply-add unless the source writes one: a processor with FMA (or -march=x86-64-v3)
# would otherwise let the compiler fuse a * b + c in the colour, scaling and DCT arithmetic, rounding
# once instead of twice, and the DV frames coded would differ by build. The bytes coded must depend
# on the input only.
add_compile_options(-ffp-contract=off)
