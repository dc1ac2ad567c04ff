#!/bin/sh
# An example model for kestrand. A slave starts it in SimTemp/Simulation<rank>/ as
#   model -s -f <final state or nolog> ../kvin<k>.txt <result>       (single run)
#   model -M -1 ../MultIn<k>.csv -2 ../MultOutHeader<k>.csv -3 <result> ../kvin<k>.txt   (multi run)
# with <result> = ../<prefix><k><suffix>. It reads a whole number from ../kvin<k>.txt and writes its square to
# <result>. A file "failure." in its directory tells the slave that the run failed.
case "$1" in
-s) input=$4 result=$5 ;;
-M) input=$8 result=$7 ;;
*) echo "unknown mode $1" > failure.; exit 1 ;;
esac
read -r x < "$input" || { echo "cannot read $input" > failure.; exit 1; }
case "$x" in
'' | *[!0-9]*) echo "not a whole number in $input: $x" > failure.; exit 1 ;;
esac
echo $((x * x)) > "$result" || { echo "cannot write $result" > failure.; exit 1; }
echo done > success.
