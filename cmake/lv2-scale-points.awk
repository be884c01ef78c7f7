# Puts the scale points of every enumerated LV2 parameter into the
# parameter's own range. JUCE 7's LV2 wrapper writes them as normalised
# 0..1 values while it declares lv2:minimum and lv2:maximum in plain units,
# so hosts would label the choices wrongly and send the wrong ones. Blocks
# whose points already lie beyond 1 are left alone, which makes the rewrite
# harmless on a framework that writes them correctly.

function flush(   i, v, ok) {
    ok = enumerated && maximum > 1
    for (i = 1; i <= n; ++i)
        if (isValue[i] && value[i] > 1) ok = 0
    for (i = 1; i <= n; ++i) {
        if (ok && isValue[i]) {
            v = minimum + int(value[i] * (maximum - minimum) + 0.5)
            printf "\t\trdf:value %d ;\n", v
        } else {
            print line[i]
        }
    }
    n = 0; enumerated = 0; minimum = 0; maximum = 0
}

{
    line[++n] = $0
    isValue[n] = 0
    if ($1 == "lv2:minimum") minimum = $2 + 0
    if ($1 == "lv2:maximum") maximum = $2 + 0
    if ($0 ~ /lv2:enumeration/) enumerated = 1
    if ($1 == "rdf:value") { isValue[n] = 1; value[n] = $2 + 0 }
    if ($0 ~ / \.$/ || $0 == "") flush()
}

END { flush() }
