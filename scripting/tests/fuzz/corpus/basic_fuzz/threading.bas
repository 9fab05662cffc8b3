' M1076: the threading cycle of a G76 line, from the values it left. Passes get
' thinner (70 % of the last) down to the minimum depth; spring passes follow.
Dim pass As Integer
Dim i As Integer
xStart = tXStart()
zStart = tZStart()
zEnd = tEndZ()
depth = tFirstPass()
total = tCutDepth()
cut = 0
Do While cut < total
  pass = pass + 1
  cut = cut + depth
  If cut > total Then cut = total
  Code "G0 X" & Format(xStart - 2 * cut, "0.000") & " Z" & zStart
  Code "G32 Z" & zEnd & " F" & tLead()
  Code "G0 X" & (xStart + tClearX())
  Code "G0 Z" & zStart
  depth = depth * 0.7
  If depth < tMinDepth() Then depth = tMinDepth()
Loop
For i = 1 To tSpring()
  Code "G0 X" & Format(xStart - 2 * total, "0.000")
  Code "G32 Z" & zEnd & " F" & tLead()
  Code "G0 X" & (xStart + tClearX())
  Code "G0 Z" & zStart
Next
Message pass & " passes, " & tSpring() & " spring passes"
