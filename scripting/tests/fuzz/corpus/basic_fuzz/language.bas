Option Base 1
Type Point
  X As Double
  Tag(3) As Integer
End Type
Dim p As Point, pts(2) As Point, a(2, 3) As Integer
Function Fact(n As Integer) As Double
  If n <= 1 Then Fact = 1 Else Fact = n * Fact(n - 1)
End Function
Sub Twice(ByRef v, ByVal w)
  v = v * 2: w = w * 2
End Sub
p.X = 1.5: p.Tag(2) = 7: pts(1) = p
For i = 1 To 2: For j = 1 To 3: a(i, j) = i * 10 + j: Next j, i
ReDim v(0 To 5): v(3) = "x": ReDim Preserve v(0 To 7)
Select Case a(2, 3)
  Case Is < 5: s = "low"
  Case 20 To 25, 30: s = "mid" & Str(Fact(5))
  Case Else: s = Format(1234.5, "#,##0.00")
End Select
Twice x, y
Do While x < 100: x = x + 1: Loop
While k < 3: k = k + 1: Wend
Print s; Len(s); Left(s, 2); Mid(s, 2, 1); InStr(s, "d"); UCase(s); Hex(255); Val("1e3"); CInt(2.5); Str(-1)
