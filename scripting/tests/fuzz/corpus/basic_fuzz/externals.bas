Dim t(1, 2) As Double
LoadTable t, "{{1, 2}, {3, 4}, {5, 6}}"
Dim names() As String
MyReDim 1, names, 2, 5
r = GetSafeArray(v)
GetVariantSafeArray w
s = "abc": u = UpperCaseByRef(s)
Print Factorial(10); MyAbs(-2); PassUDT(t); u; s; v(1); w(2)
