// Interpolating polynomials of the one-dimensional searches.
#pragma once

namespace saopt::conmin {

// First minimum at or beyond eps of a polynomial through the data; xbar =
// eps - 1 when there is none. mode 1: quadratic through (x1, y1) with slope
// at x1 and (x2, y2); 2: quadratic through three points; 3: cubic through
// three points and the slope at x1; 4: cubic through four points. Any other
// mode is taken as 1. On return mode holds the fit actually used.
void polmin(int& mode, double& xbar, double eps, double x1, double y1, double slope, double x2,
            double y2, double x3, double y3, double x4, double y4);

// First zero at or beyond eps: mode 2 fits a quadratic through the three
// points, any other mode a line; xbar = eps - 1 when there is none. Falls
// back to the line (mode = 1) when the quadratic gives no zero.
void polzer(int& mode, double& xbar, double eps, double x1, double y1, double x2, double y2,
            double x3, double y3);

}  // namespace saopt::conmin
